// The analog-input triggers: the settings, the level search over a block of the ring, the
// digital wait through the board's digital-input task, and the hardware trigger bits.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "CLvAnalogIn.h"
#include "CLvDigitalIO.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

// The tokens of a trigger text, separated by ',' or ';' (runs make no empty tokens).
std::vector<std::string_view> Tokens(std::string_view text) {
  // The tokens are views into `text`, so the caller's string must outlive them. "1,,2;3" gives
  // "1", "2" and "3".
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ';')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ',' && text[i] != ';') ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// A token read as a decimal number: leading blanks allowed, trailing characters ignored, no
// digits 0.
std::int64_t Number(std::string_view token) {
  std::size_t i = 0;
  while (i < token.size() && static_cast<unsigned char>(token[i]) <= ' ') ++i;
  // std::from_chars accepts a minus sign but no plus, so a plus is stepped over by hand.
  if (i < token.size() && token[i] == '+') ++i;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(token.data() + i, token.data() + token.size(), value);
  (void)end;
  // A number too large for 64 bits also reports an error and reads as 0.
  return error == std::errc{} ? value : 0;
}

}  // namespace

// The flag drops before the clear, so a second call does nothing even if the clear failed.
void CLvAnalogIn::ReleaseDigitalLines() {
  if (trigger_.digital_held == 0) return;
  trigger_.digital_held = 0;
  (void)digital_in_.Clear(false);
}

// Type 0 resets the trigger, 1 sets the analog level, 4 the hardware bits, any other type up to 4
// the digital lines; above 4 only the timeout is taken. Types add up until a type 0 call: setting
// digital and then analog leaves both on, and SearchTrigger then needs both to pass.
std::int32_t CLvAnalogIn::SetTrigger(const TriggerArguments& t) {
  auto take_timeout = [&] {
    // A negative timeout keeps the stored one; 0.25 s is stored as 250 ms.
    if (t.timeout_seconds >= 0.0f) trigger_.timeout_ms = FloorToInteger<std::int32_t>(t.timeout_seconds * 1000.0);
  };
  auto take_scans = [&] {
    if (t.pre_trigger >= 0) trigger_.pre = static_cast<std::uint32_t>(t.pre_trigger);
    if (t.post_trigger >= 0) trigger_.post = static_cast<std::uint32_t>(t.post_trigger);
  };
  if (t.type > 4) {
    take_timeout();
    return 0;
  }
  if (t.type == 0) {
    // This has to come before the reset, which would wipe the digital_held flag that says the
    // lines need clearing.
    ReleaseDigitalLines();
    trigger_ = Trigger{};
    take_scans();
    return 0;
  }
  const std::vector<std::string_view> tokens = Tokens(t.tokens);
  if (t.type == 1) {
    trigger_.on = trigger_.analog = true;
    // The position counts places in the scan list, not channel numbers: with channels 4, 7, 9
    // listed, "7" gives 1. A channel that is not listed leaves 0.
    trigger_.position = 0;
    if (!tokens.empty()) {
      const std::int64_t n = Number(tokens[0]);
      if (n >= 0 && n < board_channels_) {
        for (std::uint32_t p = 0; p < channel_count_; ++p) {
          if ((entries_[p] & 0x3F) == n) {
            trigger_.position = static_cast<std::int32_t>(p);
            break;
          }
        }
      }
    }
    trigger_.rising = t.edge == 1;
  } else if (t.type == 4) {
    trigger_.on = trigger_.hardware = true;
    // The mask keeps the index inside the four-entry tables, and a missing token picks entry 0. A
    // first token of "5" becomes 1 and selects 0x800.
    const std::int64_t first = tokens.size() > 0 ? Number(tokens[0]) & 3 : 0;
    const std::int64_t second = tokens.size() > 1 ? Number(tokens[1]) & 3 : 0;
    static constexpr std::uint32_t kStart[] = {0, 0x800, 0x1800, 0};
    static constexpr std::uint32_t kStop[] = {0, 0x2000, 0x6000, 0};
    trigger_.start_bits = kStart[first];
    trigger_.stop_bits = kStop[second];
  } else {
    trigger_.line_mask = 0;
    trigger_.on = trigger_.digital = true;
    std::vector<std::uint32_t> flags(256, 0);
    // The bound keeps each line number inside the 256 flags, however many lines the board reports.
    const std::int64_t lines = std::min<std::int64_t>(digital_in_.BoardLines(), 256);
    for (std::string_view token : tokens) {
      const std::int64_t n = Number(token);
      if (n < 0 || n >= lines) continue;
      flags[static_cast<std::size_t>(n)] = 1;
      trigger_.line_mask |= 1u << (n & 31);
    }
    if (tokens.empty()) flags[0] = 1;
    // The lines are the digital-input task's for as long as the trigger holds them; the analog
    // input lets go of its subsystem meanwhile and takes it again with its ring.
    const bool held = Acquired();
    // A failed stop is swallowed so that the lines can still be configured.
    if (started_ || worker_.Exists()) {
      try {
        StopTransfer(true);
      } catch (const ECorvane&) {
      }
    }
    if (held) (void)ReleaseAll();
    CLvDigitalIO::Configuration ignored;
    if (digital_in_.Configure(0, flags, ignored) == 0) {
      trigger_.digital_held = 1;
      // This reading is the baseline: DigitalWait counts only lines that rise after it.
      std::int32_t state = 0;
      if (digital_in_.SingleRead(trigger_.line_mask, &state) == 0) trigger_.last_digital = state;
    }
    // The subsystem is taken back only if it was held on entry. On failure the call returns before
    // the timeout, count and scan settings below are stored.
    if (held && AcquireWithBuffer(configuration_code_ != kNoBufferCode) != 0) return kErrMemory;
  }
  take_timeout();
  trigger_.count = t.count;
  take_scans();
  // The delay must lie in 0 up to, but not including, the timeout; anything else, NaN included, is
  // written back as 0.
  if (t.delay != nullptr && !(*t.delay >= 0.0f && *t.delay < t.timeout_seconds)) *t.delay = 0.0f;
  // The input range comes from the configuration word: bits 0x6 give -10 to 10 V, 0x4 alone 0 to
  // 10 V, neither 0 to 5 V.
  const float upper = (config_word_ & 0x4) != 0 ? 10.0f : 5.0f;
  const float lower = (config_word_ & 0x2) != 0 ? -upper : 0.0f;
  // A level outside the range leaves the stored level alone and tells the caller by writing 0
  // back. The hysteresis below works the same way, from 0.1 V to just under the upper limit.
  if (t.level != nullptr) {
    if (*t.level >= lower && *t.level <= upper) {
      trigger_.level = *t.level;
    } else {
      *t.level = 0.0f;
    }
  }
  if (t.hysteresis != nullptr) {
    if (*t.hysteresis >= 0.1f && *t.hysteresis < upper) {
      trigger_.hysteresis = *t.hysteresis;
    } else {
      *t.hysteresis = 0.0f;
    }
  }
  return 0;
}

// A hardware trigger alone is never pending here, as only analog and digital triggers need the
// software search.
bool CLvAnalogIn::TriggerPending() const {
  return trigger_.on && (trigger_.analog || trigger_.digital) && !trigger_latched_;
}

bool CLvAnalogIn::SearchTrigger(std::uint32_t index, std::uint32_t scans) {
  // Cleared first, so a digital wait that times out leaves no offset from an earlier search.
  trigger_.offset = 0;
  if (!DigitalWait()) return false;
  return AnalogSearch(index, scans);
}

bool CLvAnalogIn::DigitalWait() {
  if (!trigger_.digital) return true;
  const std::int32_t limit_ms = trigger_.timeout_ms > 0 ? trigger_.timeout_ms : 1000;
  // About ten polls fit in the limit: 1000 ms polls every 100 ms. The floor of 1 ms keeps very
  // short limits from spinning.
  const auto step = std::chrono::milliseconds(std::max(limit_ms / 10, 1));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::uint32_t events = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Starting from the last reading makes a read that writes nothing count as no change.
    std::int32_t state = trigger_.last_digital;
    (void)digital_in_.SingleRead(trigger_.line_mask, &state);
    // Bits that were 0 and are now 1: from 0101 to 0110 only 0010 rose.
    const std::uint32_t rose = static_cast<std::uint32_t>(~trigger_.last_digital) & static_cast<std::uint32_t>(state);
    const bool changed = state != trigger_.last_digital;
    trigger_.last_digital = state;
    // Several lines rising within one poll are one event. A count of 2 skips two events and
    // returns on the third.
    if (changed && rose != 0 && ++events > trigger_.count) return true;
    std::this_thread::sleep_for(step);
  }
  return false;
}

bool CLvAnalogIn::AnalogSearch(std::uint32_t index, std::uint32_t scans) {
  if (!trigger_.analog) return true;
  if (scans < 4 || buffer_ == nullptr || buffer_samples_ == 0) return false;
  const std::uint64_t channels = channel_count_;
  const std::uint64_t block = std::uint64_t{scans} * channels;
  // A block that starts before the remembered index does not follow on from the history, so the
  // history is dropped.
  if (index < trigger_.history_index) trigger_.history_scans = 0;
  // The search skips the pre-trigger scans, less those the history already covers: 2 channels, 100
  // pre-trigger scans and 30 history scans start it at value 200 - 60 = 140.
  std::uint64_t first = channels * trigger_.pre;
  if (block < first) first = block / 2;
  if (first != 0 && trigger_.history_scans != 0)
    first -= std::min<std::uint64_t>(first, channels * trigger_.history_scans);
  const std::uint64_t window = trigger_.window > 0 ? static_cast<std::uint64_t>(trigger_.window) : scans;
  std::uint64_t last_scan = window + first - 1;
  // Keeps the loop below inside the block.
  if (last_scan >= scans) last_scan = scans - 1;
  const std::uint64_t position = static_cast<std::uint64_t>(std::max(trigger_.position, 0));
  const float level = trigger_.level, hysteresis = trigger_.hysteresis;
  float minimum = 999.0f, maximum = -999.0f;
  // The starting value lies on the far side of the level, so the first sample can never be a
  // crossing.
  float previous = trigger_.rising ? 999.0f : -999.0f;
  std::uint32_t crossings = 0, steps = 0;
  bool found = false;
  const std::uint64_t base = std::uint64_t{index} * channels;
  for (std::uint64_t i = first; i < (last_scan + 1) * channels; ++i) {
    if (i % channels != position) continue;
    const float value = Volts(RingSample((i + base) % buffer_samples_), static_cast<std::size_t>(position));
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
    // A rising crossing needs the signal to have been at least the hysteresis below the level.
    // With level 2.0 and hysteresis 0.5, samples 1.4, 1.9, 2.1 cross at 2.1, while 1.8, 2.1 do
    // not.
    const bool crossed = trigger_.rising ? previous < value && level <= value && previous <= level &&
                                               minimum + hysteresis <= level
                                         : previous > value && value <= level && previous >= level &&
                                               level <= maximum - hysteresis;
    if (crossed) {
      // Resetting the extremes makes the signal move away by the hysteresis again before another
      // crossing counts, so noise around the level is not counted twice.
      minimum = 999.0f;
      maximum = -999.0f;
      if (++crossings > trigger_.count) {
        found = true;
        break;
      }
    }
    ++steps;
    previous = value;
  }
  std::uint64_t r = std::uint64_t{trigger_.post} + steps;
  if (block < r + 1) r = scans - 1;
  // The offset is in values, not scans, and never exceeds the block: with 2 channels, no history,
  // 10 post-trigger scans and 5 steps it is 30.
  trigger_.offset =
      found ? static_cast<std::uint32_t>(std::min<std::uint64_t>((r - std::min<std::uint64_t>(r, trigger_.history_scans)) * channels, block))
            : 0;
  return found;
}

}  // namespace cvlv
