// One device that a plug-in driver serves. The plug-in derives from COxaDevice, fills the record
// once when it builds its devices and keeps the object until it is unloaded; everyone else reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaObject.h>

namespace OxaDaq {

// Shared with the plug-ins, which write it directly: the member order is fixed. Every per-kind
// array is indexed by _tOxaSubsystemKind.
struct COxaDeviceImpl {
  std::string deviceName;
  std::string resourceName;
  std::string serialNumber;
  int32_t index = 0;
  int32_t numberOfChannels[OxaSubsystemKindCount] = {};
  int32_t maxRate[OxaSubsystemKindCount] = {};  // Hz; 0 = no clocked, buffered transfer
  int32_t resolution[OxaSubsystemKindCount] = {};  // bits
  int32_t fifoSizes[2] = {};  // filled by the plug-ins that know them
  std::vector<std::pair<double, double>> aiRanges;  // (minimum, maximum) volts
  std::vector<double> aiGains;
  bool aiSimultaneous = false;
  bool aoSimultaneous = false;
};

// Bytes of one raw sample for a resolution in bits: (resolution + 15) / 16 * 2, so 12 and 16 bits
// take 2 bytes and 18 or 24 bits take 4. Plug-ins use the same rule for the stream's sample size.
OXADAQ_API int32_t OxaDataSizeForResolution(int32_t resolution);

class OXADAQ_API COxaDevice : public COxaObject {
 public:
  COxaDevice();
  ~COxaDevice() override;
  COxaDevice(const COxaDevice&) = delete;
  COxaDevice& operator=(const COxaDevice&) = delete;

  std::string GetDeviceName() const;
  std::string GetSerialNumber() const;
  std::string GetResourceName() const;
  int32_t GetIndex() const;

  int32_t GetNumberOfAIChannels() const;
  int32_t GetNumberOfAOChannels() const;
  int32_t GetNumberOfDIChannels() const;
  int32_t GetNumberOfDOChannels() const;
  int32_t GetNumberOfCIChannels() const;
  int32_t GetNumberOfCOChannels() const;

  int32_t GetMaxAIRate() const;
  int32_t GetMaxAORate() const;
  int32_t GetMaxDIRate() const;
  int32_t GetMaxDORate() const;
  int32_t GetMaxCIRate() const;
  int32_t GetMaxCORate() const;

  int32_t GetAIResolution() const;
  int32_t GetAOResolution() const;
  int32_t GetDIResolution() const;
  int32_t GetDOResolution() const;
  int32_t GetCIResolution() const;
  int32_t GetCOResolution() const;

  int32_t GetAIDataSize() const;
  int32_t GetAODataSize() const;
  int32_t GetDIDataSize() const;
  int32_t GetDODataSize() const;
  int32_t GetCIDataSize() const;
  int32_t GetCODataSize() const;

  bool IsAISimultaneous() const;
  bool IsAOSimultaneous() const;
  std::vector<double> GetAIGains() const;
  std::vector<std::pair<double, double>> GetAIRanges() const;

  // The per-kind values by _tOxaSubsystemKind, for the core's own per-kind checks; 0 for a kind
  // outside 0 to 5.
  int32_t GetNumberOfChannels(int kind) const;
  int32_t GetMaxRate(int kind) const;

 protected:
  // The plug-in's device class fills the record through these.
  COxaDeviceImpl* GetImpl();
  const COxaDeviceImpl* GetImpl() const;

 private:
  std::unique_ptr<COxaDeviceImpl> m_impl;
};

}  // namespace OxaDaq
