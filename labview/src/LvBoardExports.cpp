// The board-level exports.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "CLvDriver.h"
#include "LvBoardEvents.h"
#include "LvExport.h"
#include "LvString.h"
#include "LvThermocouple.h"

namespace cvlv {

namespace {

// The gain set named by the third of the board's four analog-input gains.
std::int32_t GainSet(float third_gain) {
  // Exact comparison works because 4, 100 and 5 are all exactly representable as floats. Any other
  // gain falls through to 3.
  if (third_gain == 4.0f) return 0;
  if (third_gain == 100.0f) return 1;
  if (third_gain == 5.0f) return 2;
  return 3;
}

// Holds large values at the int32 maximum so that they do not turn negative: 0x80000000 becomes
// 2147483647.
std::int32_t Saturated(std::uint32_t value) {
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(value < kMax ? value : kMax);
}

// The board's adapter, held for one call.
class AdapterReference {
 public:
  // Acquire and Release are paired by this object's lifetime. Copying is deleted because a second
  // copy would release the same reference twice, and the destructor skips the release when Acquire
  // gave no handle.
  explicit AdapterReference(CLvAdapterHandle& adapter) : adapter_(adapter), handle_(adapter.Acquire()) {}
  AdapterReference(const AdapterReference&) = delete;
  AdapterReference& operator=(const AdapterReference&) = delete;
  ~AdapterReference() {
    if (handle_ != kNoHandle) adapter_.Release();
  }
  std::int32_t Handle() const { return handle_; }

 private:
  CLvAdapterHandle& adapter_;
  const std::int32_t handle_;
};

// Runs the PXI steps on the board's adapter: their result, or the board API's own negative
// result of the first step that failed.
template <typename Steps>
std::int32_t WithPxiAdapter(std::uint32_t board, Steps&& steps) {
  const BoardLookup found = Driver().BoardFromNumber32(board);
  if (!found) return found.error;
  // Declared outside the try block, so the adapter stays held for all the steps and is released on
  // every way out, including after a caught ECorvane. Other exceptions pass through to the Guarded
  // call around the export.
  const AdapterReference adapter(*found.board->Adapter());
  if (adapter.Handle() == kNoHandle) return kErrNoDevice;
  try {
    return steps(Driver().Api(), adapter.Handle());
  } catch (const ECorvane& e) {
    return e.Code();
  }
}

// LabVIEW passes -1 where it has no string.
bool IsNoString(const std::uint8_t* text) {
  // A pointer of -1 has every bit set, which as an unsigned integer is the largest uintptr_t.
  return text == nullptr || reinterpret_cast<std::uintptr_t>(text) == std::numeric_limits<std::uintptr_t>::max();
}

// A token's decimal number as the C library reads one: leading blanks, a sign, digits up to the
// first other character; no digits read as 0. Values beyond int32 are held at its ends.
std::int64_t TokenNumber(std::string_view token) {
  std::size_t i = 0;
  while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i])) != 0) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  // One more than the int32 maximum, so that a negative number can reach -2147483648; a positive
  // one is cut back to 2147483647 on return. Limiting n after each digit also keeps n * 10 far
  // inside int64, however long the token is.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t n = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) n = std::min(n * 10 + (token[i] - '0'), kLimit);
  return negative ? -n : std::min(n, kLimit - 1);
}

// Flags from a channel-list text: "n" lists channel n with 1, "1nn" channel nn with 101.
void ChannelsFromText(std::string_view text, std::span<std::int32_t> flags, std::int32_t index, std::int32_t& count) {
  // The text ends at its first NUL, as the working copy of a counted string does.
  text = text.substr(0, text.find('\0'));
  // Control characters count as blanks too. The unsigned cast keeps bytes above 127 from comparing
  // as negative and being trimmed.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) {
    count = 0;
  } else if (text == "0") {
    // The text "0" clears the first flag only when index is 0, and lists no channels.
    if (index == 0 && !flags.empty()) flags[0] = 0;
    count = 0;
  } else if (text == "1") {
    // A lone "1" is not read as channel 1: it sets the flag at the caller's index. "1,2" goes
    // through the list below instead and does set flag 1.
    if (index >= 0 && static_cast<std::size_t>(index) < flags.size()) flags[static_cast<std::size_t>(index)] = 1;
    count = 1;
  } else {
    // With eight flags, "2,103;7" sets flags[2] to 1, flags[3] to 101 and flags[7] to 1, and the
    // count is 3. Flags that are not named keep their values, and a channel named twice is counted
    // twice.
    std::int32_t listed = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      // After the last separator the search returns npos, which min turns into the end of the
      // text. Empty fields, as in "2,,3", have end equal to start and are skipped.
      const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
      if (end > start) {
        const std::int64_t n = TokenNumber(text.substr(start, end - start));
        // 100 is the first number of the second form, so it gives position 0 with flag 101. A
        // position outside the flags, such as 150 from "250", is neither stored nor counted.
        const std::int64_t position = n < 100 ? n : n - 100;
        if (position >= 0 && position < static_cast<std::int64_t>(flags.size())) {
          flags[static_cast<std::size_t>(position)] = n < 100 ? 1 : 101;
          ++listed;
        }
      }
      start = end + 1;
    }
    count = listed;
  }
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

CVAQLV32_API int32_t CVGetCapabilities(uint32_t board, uint32_t, uint8_t* model_name, uint8_t* serial_number,
                                       uint8_t* calibration_date, uint8_t* manufacture_date, int32_t* ai_channels,
                                       int32_t* gain_set, int32_t* ao_channels, int32_t* digital_lines,
                                       int32_t* counters, int32_t* max_ai_rate, int32_t* ao_rate,
                                       int32_t* board_class) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber32(board);
    if (!found) return found.error;
    const void* outputs[] = {model_name, serial_number, calibration_date, manufacture_date, ai_channels, gain_set,
                             ao_channels, digital_lines, counters, max_ai_rate, ao_rate, board_class};
    // Every output is checked before the first is written, so a refused call changes none of them.
    for (const void* output : outputs)
      if (output == nullptr) return kErrInvalidNumeric;
    const CLvBoard& b = *found.board;
    WritePStr(model_name, b.ModelName());
    WritePStr(serial_number, b.SerialNumber());
    WritePStr(calibration_date, b.CalibrationDate());
    WritePStr(manufacture_date, b.ManufactureDate());
    *ai_channels = Saturated(b.AnalogIn()->BoardChannels());
    *gain_set = GainSet(b.AIGains()[2]);
    *ao_channels = Saturated(b.AnalogOut()->Channels());
    *ao_rate = Saturated(b.AnalogOut()->MaxRate());
    *digital_lines = b.DigitalIn()->BoardLines();
    *counters = Saturated(b.CounterTimer()->Counters());
    *max_ai_rate = Saturated(b.AnalogIn()->BoardMaxRate());
    *board_class = static_cast<int32_t>(b.BoardClass());
    return 0;
  });
}

CVAQLV32_API int32_t CVEnableEvent(uint32_t handle_or_board, int32_t event_kind) {
  return Guarded([&] {
    const EventRoute route = RouteEvent(Driver(), handle_or_board, event_kind);
    // A null task means the route was refused, and its error is the result. To enable, wait for
    // and disable the same event, a caller passes the same value and kind to all three calls,
    // since each one works out the route afresh.
    return route.task != nullptr ? route.task->EnableEvent(route.mask, route.enable_flag) : route.error;
  });
}

CVAQLV32_API int32_t CVWaitForEvent(uint32_t handle_or_board, int32_t event_kind, float timeout_seconds) {
  return Guarded([&] {
    const EventRoute route = RouteEvent(Driver(), handle_or_board, event_kind);
    return route.task != nullptr ? route.task->WaitForEvent(route.mask, timeout_seconds) : route.error;
  });
}

CVAQLV32_API int32_t CVDisableEvent(uint32_t handle_or_board, int32_t event_kind) {
  return Guarded([&] {
    const EventRoute route = RouteEvent(Driver(), handle_or_board, event_kind);
    return route.task != nullptr ? route.task->DisableEvent(route.mask) : route.error;
  });
}

CVAQLV32_API int32_t CVRoutePXISignal(uint32_t board, int32_t connect, int32_t signal, int32_t line, int32_t save) {
  return Guarded([&] {
    // The step results are dropped because a failing step throws ECorvane, which ends the sequence
    // and becomes the return value in WithPxiAdapter. The line number is used only when
    // connecting.
    return WithPxiAdapter(board, [&](const CCorvaneLvAPI& api, std::int32_t adapter) {
      const auto s = static_cast<std::uint32_t>(signal);
      if (connect != 0) {
        (void)api.CvPXIConnectLine(adapter, s, static_cast<std::uint32_t>(line));
      } else {
        (void)api.CvPXIDisconnectLine(adapter, s);
      }
      (void)api.CvPXIConnect(adapter);
      // Saving comes last, so it happens only after the change and the connect step have both gone
      // through.
      if (save != 0) (void)api.CvPXISaveSettings(adapter);
      return 0;
    });
  });
}

CVAQLV32_API int32_t CVGetPXISignalState(uint32_t board, int32_t restore, int32_t signal, int32_t* line) {
  return Guarded([&] {
    return WithPxiAdapter(board, [&](const CCorvaneLvAPI& api, std::int32_t adapter) {
      // Tested before the restore, so a call without an output pointer does not alter the
      // settings. Board and adapter errors still come first.
      if (line == nullptr) return kErrInvalidNumeric;
      // Restoring precedes the read, so the state returned is the one after the restore.
      if (restore != 0) (void)api.CvPXIRestoreSettings(adapter);
      return api.CvPXIGetLineState(adapter, static_cast<std::uint32_t>(signal), line);
    });
  });
}

// Returns the temperature itself, so there is no error code to give back and no Guarded wrapper.
CVAQLV32_API double CVAIConvertVoltageToTemp(float volts, int16_t type, int16_t unit) {
  return ThermocoupleVoltsToTemperature(volts, type, unit);
}

CVAQLV32_API void CVStrToChannels(const uint8_t* text, int32_t* flags, int32_t* count, int32_t index) {
  // The count is the room in flags on entry and the number of channels listed on return. With no
  // room it is left as it was.
  if (count == nullptr || *count <= 0) return;
  if (IsNoString(text)) {
    *count = 0;
    return;
  }
  // A null flags gives an empty span, so the bounds checks in ChannelsFromText prevent any write.
  // The room is fixed here, before the same count is overwritten with the result.
  const std::span<std::int32_t> room(flags, flags != nullptr ? static_cast<std::size_t>(*count) : 0);
  ChannelsFromText(ReadPStr(text), room, index, *count);
}

}  // extern "C"
