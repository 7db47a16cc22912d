// The driver's host errors 2000 to 2043 and the one path that raises them.
#pragma once
#include <cstdint>
#include <string_view>

namespace hpcorvane {

// Own failure n (0 to 43) reaches the host as error 2000 + n with text n.
enum class Err : std::int32_t {
  DriverOpen = 0, DriverClose = 1, DriverVersion = 2, AdapterOpen = 3, InvalidHandle = 4, AdapterClose = 5,
  AdapterInfo = 6, EepromRead = 7, StartMeas = 8, StopMeas = 9, SamplingRate = 10, ChannelList = 11,
  CreateThread = 12, MeasurementStopped = 13, BufferError = 14, DriverTimeOut = 15, TimeOut = 16,
  BufferOverflow = 17, OutputOverflow = 18, Acquisition = 19, InvalidDataType = 20, Memory = 21,
  DigitalRead = 22, DigitalWrite = 23, CounterRead = 24, CounterSet = 25, CounterGate = 26, CounterNumber = 27,
  OutputChannel = 28, OutputValue = 29, OutputSize = 30, OutputDataType = 31, StopCondition = 32, BlockOutput = 33, UserEvent = 34, NotText = 35, BufferParams = 36, AdapterNumber = 37, CreateFile = 38,
  WriteStream = 39, OpenStream = 40, InvalidStream = 41, StreamInfo = 42, SeekStream = 43,
};
inline constexpr int kOwnErrors = 44;
inline constexpr std::int32_t kFirstHostError = 2000;
constexpr std::int32_t HostNumber(Err e) { return kFirstHostError + static_cast<std::int32_t>(e); }

// A failure inside an export: its own number, or a board call's failure (error 0, no text).
struct VeeError {
  std::int32_t hostNumber;
};
[[noreturn]] void Raise(Err e);
[[noreturn]] void RaiseBoardFailure();

std::string_view ErrorText(int n);  // "" outside 0..43

}  // namespace hpcorvane
