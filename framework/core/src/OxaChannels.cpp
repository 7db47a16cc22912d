/*
 * Holds the settings of each channel kind in a record defined here, which the channel object
 * reaches through a pointer, so fields can be added or reordered without changing the public
 * classes. A constructor creates the record with its defaults, and the accessors then read or
 * replace one field each. They check no range, convert nothing, notify nobody and take no lock, so
 * valid combinations are up to the caller, and a channel must not be changed on one thread while
 * another reads it.
 */
#include <oxadaq/OxaChannels.h>

#include <utility>

namespace OxaDaq {

struct COxaChannelImpl {
  std::string resourceName;
  std::string aliasName;
  // Stays 0 until SetIndex is called, so an index never set looks the same as one set to 0.
  int32_t index = 0;
};

struct COxaAIChannelImpl {
  double minimum = -10.0;
  double maximum = 10.0;
  _tOxaAIChannelInputMode inputMode = OxaAIChannelInputModeSingleEnded;
};

// Empty, but still allocated per channel, so that a first output setting can be added here without
// touching the class.
struct COxaAOChannelImpl {};

struct COxaDIChannelImpl {
  uint32_t edgeMask = 0;
};

struct COxaDOChannelImpl {};

struct COxaCIChannelImpl {
  _tOxaCounterSource source = OxaCounterSourceClock;
  _tOxaCounterMode mode = OxaCounterModeCountEvents;
  _tOxaCounterGate gate = OxaCounterGateInternal;
  int32_t inverted = 0;
};

// Repeats the four counter input settings rather than sharing their record, so a default meant for
// both directions has to be edited in both places.
struct COxaCOChannelImpl {
  _tOxaCounterSource source = OxaCounterSourceClock;
  _tOxaCounterMode mode = OxaCounterModeCountEvents;
  _tOxaCounterGate gate = OxaCounterGateInternal;
  int32_t inverted = 0;
  // The two counts are independent: after SetTick1(25) the second still reads 100.
  int32_t tick1 = 100;
  int32_t tick2 = 100;
};

// Nothing ties these fields together. Giving a compensation channel does not switch cjcType away
// from the constant, so a caller has to set both.
struct COxaTCChannelImpl {
  _tOxaThermocoupleType type = OxaThermocoupleTypeK;
  _tOxaTemperatureScale scale = OxaTemperatureScaleCelsius;
  _tOxaColdJunctionCompensationType cjcType = OxaCJCTypeConstant;
  std::string cjcChannel;
  double cjcConstant = 25.0;
};

COxaChannel::COxaChannel() : m_channelImpl(std::make_unique<COxaChannelImpl>()) {}
// Defaulted here, where the record is a complete type, because std::unique_ptr needs that to
// delete it. The same holds for the other destructors below.
COxaChannel::~COxaChannel() = default;
// Returns a copy, which stays valid after the name is changed or the channel is gone.
std::string COxaChannel::GetResourceName() const { return m_channelImpl->resourceName; }
std::string COxaChannel::GetAliasName() const { return m_channelImpl->aliasName; }
int32_t COxaChannel::GetIndex() const { return m_channelImpl->index; }
void COxaChannel::SetResourceName(std::string name) { m_channelImpl->resourceName = std::move(name); }
void COxaChannel::SetAliasName(std::string name) { m_channelImpl->aliasName = std::move(name); }
void COxaChannel::SetIndex(int32_t index) { m_channelImpl->index = index; }

COxaAIChannel::COxaAIChannel() : m_aiImpl(std::make_unique<COxaAIChannelImpl>()) {}
COxaAIChannel::~COxaAIChannel() = default;
double COxaAIChannel::GetMinimum() const { return m_aiImpl->minimum; }
double COxaAIChannel::GetMaximum() const { return m_aiImpl->maximum; }
_tOxaAIChannelInputMode COxaAIChannel::GetInputMode() const { return m_aiImpl->inputMode; }
// The limits are not compared with each other, so they can be set in either order; between the two
// calls the range may be inconsistent.
void COxaAIChannel::SetMinimum(double minimum) { m_aiImpl->minimum = minimum; }
void COxaAIChannel::SetMaximum(double maximum) { m_aiImpl->maximum = maximum; }
void COxaAIChannel::SetInputMode(_tOxaAIChannelInputMode mode) { m_aiImpl->inputMode = mode; }

COxaAOChannel::COxaAOChannel() : m_aoImpl(std::make_unique<COxaAOChannelImpl>()) {}
COxaAOChannel::~COxaAOChannel() = default;

COxaDIChannel::COxaDIChannel() : m_diImpl(std::make_unique<COxaDIChannelImpl>()) {}
COxaDIChannel::~COxaDIChannel() = default;
uint32_t COxaDIChannel::GetEdgeMask() const { return m_diImpl->edgeMask; }
// Replaces the whole mask. With 0x1 stored, passing 0x4 leaves 0x4, not 0x5; to add a bit, read
// the mask first.
void COxaDIChannel::SetEdgeMask(uint32_t mask) { m_diImpl->edgeMask = mask; }

COxaDOChannel::COxaDOChannel() : m_doImpl(std::make_unique<COxaDOChannelImpl>()) {}
COxaDOChannel::~COxaDOChannel() = default;

COxaCIChannel::COxaCIChannel() : m_ciImpl(std::make_unique<COxaCIChannelImpl>()) {}
COxaCIChannel::~COxaCIChannel() = default;
_tOxaCounterSource COxaCIChannel::GetCounterSource() const { return m_ciImpl->source; }
_tOxaCounterMode COxaCIChannel::GetCounterMode() const { return m_ciImpl->mode; }
_tOxaCounterGate COxaCIChannel::GetCounterGate() const { return m_ciImpl->gate; }
int32_t COxaCIChannel::GetInverted() const { return m_ciImpl->inverted; }
void COxaCIChannel::SetCounterSource(_tOxaCounterSource source) { m_ciImpl->source = source; }
void COxaCIChannel::SetCounterMode(_tOxaCounterMode mode) { m_ciImpl->mode = mode; }
void COxaCIChannel::SetCounterGate(_tOxaCounterGate gate) { m_ciImpl->gate = gate; }
// Kept as the integer given, not reduced to 0 or 1: a 2 is read back as 2.
void COxaCIChannel::SetInverted(int32_t inverted) { m_ciImpl->inverted = inverted; }

COxaCOChannel::COxaCOChannel() : m_coImpl(std::make_unique<COxaCOChannelImpl>()) {}
COxaCOChannel::~COxaCOChannel() = default;
_tOxaCounterSource COxaCOChannel::GetCounterSource() const { return m_coImpl->source; }
_tOxaCounterMode COxaCOChannel::GetCounterMode() const { return m_coImpl->mode; }
_tOxaCounterGate COxaCOChannel::GetCounterGate() const { return m_coImpl->gate; }
int32_t COxaCOChannel::GetInverted() const { return m_coImpl->inverted; }
int32_t COxaCOChannel::GetTick1() const { return m_coImpl->tick1; }
int32_t COxaCOChannel::GetTick2() const { return m_coImpl->tick2; }
void COxaCOChannel::SetCounterSource(_tOxaCounterSource source) { m_coImpl->source = source; }
void COxaCOChannel::SetCounterMode(_tOxaCounterMode mode) { m_coImpl->mode = mode; }
void COxaCOChannel::SetCounterGate(_tOxaCounterGate gate) { m_coImpl->gate = gate; }
void COxaCOChannel::SetInverted(int32_t inverted) { m_coImpl->inverted = inverted; }
void COxaCOChannel::SetTick1(int32_t ticks) { m_coImpl->tick1 = ticks; }
void COxaCOChannel::SetTick2(int32_t ticks) { m_coImpl->tick2 = ticks; }

COxaTCChannel::COxaTCChannel() : m_tcImpl(std::make_unique<COxaTCChannelImpl>()) {}
COxaTCChannel::~COxaTCChannel() = default;
_tOxaThermocoupleType COxaTCChannel::GetThermocoupleType() const { return m_tcImpl->type; }
_tOxaTemperatureScale COxaTCChannel::GetTemperatureScale() const { return m_tcImpl->scale; }
_tOxaColdJunctionCompensationType COxaTCChannel::GetCJCType() const { return m_tcImpl->cjcType; }
std::string COxaTCChannel::GetCJCChannel() const { return m_tcImpl->cjcChannel; }
double COxaTCChannel::GetCJCConstant() const { return m_tcImpl->cjcConstant; }
void COxaTCChannel::SetThermocoupleType(_tOxaThermocoupleType type) { m_tcImpl->type = type; }
// Does not convert the stored constant: 25.0 set under Celsius still reads 25.0 after a change to
// another scale.
void COxaTCChannel::SetTemperatureScale(_tOxaTemperatureScale scale) { m_tcImpl->scale = scale; }
void COxaTCChannel::SetCJCType(_tOxaColdJunctionCompensationType type) { m_tcImpl->cjcType = type; }
void COxaTCChannel::SetCJCChannel(std::string resource) { m_tcImpl->cjcChannel = std::move(resource); }
void COxaTCChannel::SetCJCConstant(double temperature) { m_tcImpl->cjcConstant = temperature; }

}  // namespace OxaDaq
