// Channel objects: which physical channel a session uses and the settings of its kind. They hold
// settings only and never talk to a driver; setters store any value, the plug-in judges them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaObject.h>
#include <oxadaq/OxaDaqValues.h>
#include <oxadaq/OxaTemperature.h>  // _tOxaThermocoupleType, _tOxaTemperatureScale

namespace OxaDaq {

struct COxaChannelImpl;
struct COxaAIChannelImpl;
struct COxaAOChannelImpl;
struct COxaDIChannelImpl;
struct COxaDOChannelImpl;
struct COxaCIChannelImpl;
struct COxaCOChannelImpl;
struct COxaTCChannelImpl;

class OXADAQ_API COxaChannel : public COxaObject {
 public:
  COxaChannel();
  ~COxaChannel() override;
  COxaChannel(const COxaChannel&) = delete;
  COxaChannel& operator=(const COxaChannel&) = delete;

  // The resource text the channel was created from, as the caller wrote it.
  std::string GetResourceName() const;
  std::string GetAliasName() const;
  int32_t GetIndex() const;
  void SetResourceName(std::string name);
  void SetAliasName(std::string name);
  void SetIndex(int32_t index);

 private:
  std::unique_ptr<COxaChannelImpl> m_channelImpl;
};

class OXADAQ_API COxaAIChannel : public COxaChannel {
 public:
  COxaAIChannel();
  ~COxaAIChannel() override;

  // The expected input range in volts, from which the plug-in chooses a gain.
  double GetMinimum() const;
  double GetMaximum() const;
  _tOxaAIChannelInputMode GetInputMode() const;
  void SetMinimum(double minimum);
  void SetMaximum(double maximum);
  void SetInputMode(_tOxaAIChannelInputMode mode);

 private:
  std::unique_ptr<COxaAIChannelImpl> m_aiImpl;
};

class OXADAQ_API COxaAOChannel : public COxaChannel {
 public:
  COxaAOChannel();
  ~COxaAOChannel() override;

 private:
  std::unique_ptr<COxaAOChannelImpl> m_aoImpl;
};

class OXADAQ_API COxaDIChannel : public COxaChannel {
 public:
  COxaDIChannel();
  ~COxaDIChannel() override;

  // One bit per digital line, for change detection.
  uint32_t GetEdgeMask() const;
  void SetEdgeMask(uint32_t mask);

 private:
  std::unique_ptr<COxaDIChannelImpl> m_diImpl;
};

class OXADAQ_API COxaDOChannel : public COxaChannel {
 public:
  COxaDOChannel();
  ~COxaDOChannel() override;

 private:
  std::unique_ptr<COxaDOChannelImpl> m_doImpl;
};

// The two counter classes share field names but neither derives from the other.
class OXADAQ_API COxaCIChannel : public COxaChannel {
 public:
  COxaCIChannel();
  ~COxaCIChannel() override;

  _tOxaCounterSource GetCounterSource() const;
  _tOxaCounterMode GetCounterMode() const;
  _tOxaCounterGate GetCounterGate() const;
  int32_t GetInverted() const;
  void SetCounterSource(_tOxaCounterSource source);
  void SetCounterMode(_tOxaCounterMode mode);
  void SetCounterGate(_tOxaCounterGate gate);
  void SetInverted(int32_t inverted);

 private:
  std::unique_ptr<COxaCIChannelImpl> m_ciImpl;
};

class OXADAQ_API COxaCOChannel : public COxaChannel {
 public:
  COxaCOChannel();
  ~COxaCOChannel() override;

  _tOxaCounterSource GetCounterSource() const;
  _tOxaCounterMode GetCounterMode() const;
  _tOxaCounterGate GetCounterGate() const;
  int32_t GetInverted() const;
  // The two tick counts that shape a generated pulse.
  int32_t GetTick1() const;
  int32_t GetTick2() const;
  void SetCounterSource(_tOxaCounterSource source);
  void SetCounterMode(_tOxaCounterMode mode);
  void SetCounterGate(_tOxaCounterGate gate);
  void SetInverted(int32_t inverted);
  void SetTick1(int32_t ticks);
  void SetTick2(int32_t ticks);

 private:
  std::unique_ptr<COxaCOChannelImpl> m_coImpl;
};

// An analog-input channel whose minimum and maximum are the thermocouple voltages of its
// temperature range; everything that handles analog input handles it too.
class OXADAQ_API COxaTCChannel : public COxaAIChannel {
 public:
  COxaTCChannel();
  ~COxaTCChannel() override;

  _tOxaThermocoupleType GetThermocoupleType() const;
  _tOxaTemperatureScale GetTemperatureScale() const;
  _tOxaColdJunctionCompensationType GetCJCType() const;
  // The resource text of the channel that measures the cold junction (CJC type Channel).
  std::string GetCJCChannel() const;
  // The cold-junction temperature in the channel's scale (CJC type Constant).
  double GetCJCConstant() const;
  void SetThermocoupleType(_tOxaThermocoupleType type);
  void SetTemperatureScale(_tOxaTemperatureScale scale);
  void SetCJCType(_tOxaColdJunctionCompensationType type);
  void SetCJCChannel(std::string resource);
  void SetCJCConstant(double temperature);

 private:
  std::unique_ptr<COxaTCChannelImpl> m_tcImpl;
};

}  // namespace OxaDaq
