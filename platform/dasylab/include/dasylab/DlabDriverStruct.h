// The host's driver structure, which DASYLab owns, hands to a board driver's DRV_InitDevice and
// keeps with its configuration; the driver reads and fills it by byte offset. Many fields lie
// at offsets a C++ record cannot give them (doubles at 218, 226, 24286), so the structure is a
// byte area of kDlabDriverStructSize bytes, zeroed by the host, and every field is read and
// written through memcpy at its offset (DriverStructView), never through a cast pointer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace dlab::drv {

// Offsets (bytes) of what the host and its drivers exchange.
inline constexpr std::size_t kVersion = 0;        // u16, 17
inline constexpr std::size_t kErrorCode = 4;      // i32, the driver's error 1 to 17
inline constexpr std::size_t kDescription = 8;    // text, 60 bytes
inline constexpr std::size_t kAdapterText = 68;   // text, 20 bytes
inline constexpr std::size_t kMagic = 88;         // u32
inline constexpr std::size_t kVersionText = 96;   // text, 40 bytes
inline constexpr std::size_t kSecondText = 136;   // text, 60 bytes
inline constexpr std::size_t kHelpFile = 196;     // 20 bytes
inline constexpr std::size_t kFlags216 = 216;     // u16
inline constexpr std::size_t kRateFactor = 218;   // double
inline constexpr std::size_t kMaxRate = 226;      // double
inline constexpr std::size_t kRateFactor2 = 234;  // double
inline constexpr std::size_t kMaxRateCopy = 242;  // double
inline constexpr std::size_t kCounts = 314;       // u16 x 7: AI, DI, counter, AO, DO, counter, DI bits
inline constexpr std::size_t kGains = 328;        // i16 x 32
inline constexpr std::size_t kGainCount = 32;
inline constexpr std::size_t kAiTable = 392;      // 40 bytes per AI channel
inline constexpr std::size_t kAiEntry = 40;
inline constexpr std::size_t kAiChannels = 512;
inline constexpr std::size_t kDiTable = 20872;    // 12 bytes per DI channel
inline constexpr std::size_t kDiEntry = 12;
inline constexpr std::size_t kCounterTable = 21256;  // 8 bytes per counter
inline constexpr std::size_t kCounterEntry = 8;
inline constexpr std::size_t kAoTable = 21512;    // 40 bytes per AO channel
inline constexpr std::size_t kAoEntry = 40;
inline constexpr std::size_t kDoTable = 22792;    // 10 bytes per DO channel
inline constexpr std::size_t kDoEntry = 10;
inline constexpr std::size_t kCounter2Table = 23112;  // 36 bytes per counter
inline constexpr std::size_t kCounter2Entry = 36;
inline constexpr std::size_t kOtherChannels = 32;  // room of every table but the AI one
inline constexpr std::size_t kSampleRate = 24286;  // double, conversions per second
inline constexpr std::size_t kEnabledAiCount = 24302;  // u32
inline constexpr std::size_t kDoDivisor = 24306;   // u32
inline constexpr std::size_t kAiEnableSet = 24314; // 512 bits, 32 x u16
// Enable words (u32).
inline constexpr std::size_t kEnable24378 = 24378;
inline constexpr std::size_t kEnable24382 = 24382;
inline constexpr std::size_t kAoChannelSet = 24386;   // low 16 bits: timed analog-output channels
inline constexpr std::size_t kDoTimed = 24390;
inline constexpr std::size_t kEnable24394 = 24394;
inline constexpr std::size_t kDiEnable = 24526;
inline constexpr std::size_t kCountersExternal = 24530;
inline constexpr std::size_t kAoSingle = 24534;
inline constexpr std::size_t kDoSingle = 24538;
inline constexpr std::size_t kCountersHostMode = 24542;
inline constexpr std::size_t kInputRingSize = 24550;  // u32 samples
inline constexpr std::size_t kInputBlock = 24554;     // u32 samples
inline constexpr std::size_t kAoBlock = 24558;        // u32 samples
inline constexpr std::size_t kDoBlock = 24562;        // u32 samples
inline constexpr std::size_t kGainCodes = 24578;      // 14 bytes per AI channel, u16 gain code at 0
inline constexpr std::size_t kGainCodeEntry = 14;
inline constexpr std::size_t kCounterModes = 33030;   // 26 bytes per counter, u16 mode at 0
inline constexpr std::size_t kCounterModeEntry = 26;
inline constexpr std::size_t kStartValue = 33862;     // f32
inline constexpr std::size_t kSettings = 33866;       // the driver's settings block
// The settings block's room: its eleven fields, then two flags for each of three counters.
inline constexpr std::size_t kSettingsSize = 68;
inline constexpr std::size_t kDlabDriverStructSize = kSettings + kSettingsSize;

inline constexpr std::uint16_t kDriverStructVersion = 17;

// The record whose address DRV_GetMeasInfoEx answers; the driver owns it.
struct MeasInfo {
  std::uint32_t state;      // 0x100000 stopped, 0x20000 input overflow, 0x10000 running, 0
  std::uint32_t word;
  char text[12];
  std::uint32_t inputFill;  // percent
};
static_assert(sizeof(MeasInfo) == 24);

// Reads and writes fields of a structure of kDlabDriverStructSize bytes. An access that would
// reach past the structure reads zero and writes nothing.
class DriverStructView {
 public:
  explicit DriverStructView(void* base) : base_(static_cast<std::uint8_t*>(base)) {}

  template <typename T>
  [[nodiscard]] T Get(std::size_t offset) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (Fits(offset, sizeof(T))) std::memcpy(&value, base_ + offset, sizeof(T));
    return value;
  }
  template <typename T>
  void Put(std::size_t offset, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (Fits(offset, sizeof(T))) std::memcpy(base_ + offset, &value, sizeof(T));
  }
  // A text of at most width - 1 characters, the rest of the field zeroed.
  void PutText(std::size_t offset, std::size_t width, std::string_view text) {
    if (width == 0 || !Fits(offset, width)) return;
    std::memset(base_ + offset, 0, width);
    std::memcpy(base_ + offset, text.data(), std::min(text.size(), width - 1));
  }
  [[nodiscard]] std::string_view Text(std::size_t offset, std::size_t width) const {
    if (!Fits(offset, width)) return {};
    const char* p = reinterpret_cast<const char*>(base_ + offset);
    return {p, strnlen(p, width)};
  }
  void Bytes(std::size_t offset, void* out, std::size_t n) const {
    if (Fits(offset, n)) std::memcpy(out, base_ + offset, n);
  }
  void PutBytes(std::size_t offset, const void* in, std::size_t n) {
    if (Fits(offset, n)) std::memcpy(base_ + offset, in, n);
  }
  [[nodiscard]] bool AiEnabled(std::size_t channel) const {
    return channel < kAiChannels && (Get<std::uint16_t>(kAiEnableSet + 2 * (channel / 16)) >> (channel % 16) & 1u) != 0;
  }
  void SetAiEnabled(std::size_t channel, bool on) {
    if (channel >= kAiChannels) return;
    const std::size_t at = kAiEnableSet + 2 * (channel / 16);
    const auto bit = static_cast<std::uint16_t>(1u << (channel % 16));
    const auto word = Get<std::uint16_t>(at);
    Put<std::uint16_t>(at, on ? word | bit : word & ~bit);
  }
  [[nodiscard]] void* Base() const { return base_; }

 private:
  static constexpr bool Fits(std::size_t offset, std::size_t n) {
    return offset <= kDlabDriverStructSize && n <= kDlabDriverStructSize - offset;
  }
  std::uint8_t* base_;
};

}  // namespace dlab::drv
