// The software waveform sets on the AnalogOut task: synthesis and loading into the DSP's
// waveform player, playback edits, sample injection and read-back, precomputed sets, and the
// DSP-memory playback controls.
#include <algorithm>

#include "CLvAnalogOut.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kKind = static_cast<std::uint32_t>(CvSubsystem::AnalogOut);
constexpr std::uint32_t kBufferScans = 128;
constexpr std::uint32_t kBufferMode = 0x11;
// The player's control words below the DSP waveform base.
constexpr std::uint32_t kControlLength = 8, kControlChannels = 0xF, kControlPoints = 0x10, kControlSetWords = 0x11,
                        kControlMode = 0x13, kControlActiveSet = 18, kControlSetChange = 19, kControlOffset = 33;
constexpr std::uint32_t kPlayerMode = 0x1800;
// ESSI control registers A and B of ports 0 and 1.
constexpr std::uint32_t kEssi0ControlA = 0xFFFFB5, kEssi0ControlB = 0xFFFFB6;
constexpr std::uint32_t kEssi1ControlA = 0xFFFFA5, kEssi1ControlB = 0xFFFFA6;
constexpr std::uint32_t kEssiWordA = 0x180805, kEssiWordB = 0xA2C30;

// A copy of `block` with `tag` in its first word, as the player takes it.
std::vector<std::uint32_t> Tagged(std::span<const std::uint32_t> block, std::uint32_t tag) {
  // Tagging a copy keeps the tables in swf_ free of tag bits.
  std::vector<std::uint32_t> words(block.begin(), block.end());
  if (!words.empty()) words.front() |= tag;
  return words;
}

}  // namespace

std::int32_t CLvAnalogOut::SwfConfigure(std::int32_t points, bool output_flag, bool start, std::int32_t channels,
                                        std::int32_t sets, std::span<const LvSWFParams> records) {
  std::lock_guard guard(lock_);
  if (count_ == 0) return kErrScanList;
  // The software waveform sets run only in output mode 7, and only on analog-output boards.
  if (output_mode_ != 7 || !IsAnalogOutBoard()) return kErrInvalidNumeric;
  // The player holds 8 sets of 80 channels; more would write past its parameter block.
  if (channels < 1 || channels > static_cast<std::int32_t>(kSwfChannels) || sets < 0 ||
      sets > static_cast<std::int32_t>(kSwfSets))
    return kErrInvalidNumeric;
  // Records lie set by set, so 2 sets of 16 channels need 32 of them, and channel 3 of set 1 is
  // record 19.
  if (records.size() < static_cast<std::size_t>(sets) * static_cast<std::size_t>(channels)) return kErrInvalidNumeric;
  // Every step word divides by the update rate: without one nothing is set up.
  if (update_rate_ == 0) return kErrNoSetup;
  // Trades bit 0 for bit 1, the bits that ClockConfigure sets for clock types 1 and 6.
  if (output_flag) config_word_ = (config_word_ & ~1u) | 2u;
  swf_.points = LvWaveformSet::PointsFrom(points);
  const auto ch = static_cast<std::uint32_t>(channels);
  const std::int32_t handle = SubsystemHandle();
  try {
    // Any earlier buffer goes first, because the allocation below overwrites the pointer. A driver
    // error later in this block leaves the new buffer in place until the next release.
    ReleaseBuffer();
    (void)Api().CvAllocateBuffer(handle, &buffer_, kKind, 1u, kBufferScans, ch, kBufferMode);
    if (buffer_ == nullptr) return kErrMemory;
    buffer_scan_values_ = ch;
    values_per_frame_ = kBufferScans;
    frames_ = 1;
    list_.fill(0);
    (void)Api().CvAOAsyncInit(handle, config_word_, divisor_, 0u, ch, list_.data());
    // A negative update channel means none: the driver then gets channel 0 with the switch off.
    const std::uint32_t update = update_channel_ < 0 ? 0u : static_cast<std::uint32_t>(update_channel_);
    const std::uint32_t on = update_channel_ >= 0 ? 1u : 0u;
    if (Has96()) {
      (void)Api().CvDIO256CmdWrite(handle, output_flag ? 0xBFF182u : 0xBFF180u, 0u);
      (void)Api().CvAO96SetUpdateChannel(handle, update, on);
    } else {
      (void)Api().CvAO32SetUpdateChannel(handle, update, on);
    }
    // The edit, inject, load and read methods work out their positions from this count and
    // swf_.points, so both must match what is sent to the board here.
    swf_channels_ = ch;
    // All the tables are built on the host before the first block goes out, with the decay table
    // after the sets.
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sets); ++s)
      for (std::uint32_t c = 0; c < ch; ++c) swf_.Synthesize(s, c, ch, update_rate_, records[s * ch + c]);
    swf_.BuildDecayTable();
    // Without a DSP base address there are no control words to write, but the blocks below are
    // still sent.
    if (dsp_base_ != 0) {
      (void)Api().CvDspRegWrite(handle, dsp_base_ + kControlChannels, ch - 1);
      (void)Api().CvDspRegWrite(handle, dsp_base_ + kControlPoints, swf_.points);
      (void)Api().CvDspRegWrite(handle, dsp_base_ + kControlSetWords, swf_.points * ch);
      (void)Api().CvDspRegWrite(handle, dsp_base_ + kControlMode, kPlayerMode);
    }
    // Only the waveform words that this channel count calls for are sent, not the whole table.
    const std::span<const std::uint32_t> waveform(swf_.waveform.data(), swf_.WaveformWordsSent(ch));
    // Parameters, waveform and decay table go out in this order, each as one block whose first
    // word carries its own tag.
    for (auto [block, tag] : {std::pair{std::span<const std::uint32_t>(swf_.parameters), kSwfParameterTag},
                              std::pair{waveform, kSwfWaveformTag},
                              std::pair{std::span<const std::uint32_t>(swf_.decay), kSwfDecayTag}}) {
      if (block.empty()) continue;
      const std::vector<std::uint32_t> words = Tagged(block, tag);
      std::uint32_t taken = 0;
      (void)Api().CvAOutPutBlock(handle, static_cast<std::uint32_t>(words.size()), words.data(), &taken);
    }
    (void)Api().EssiPortReset(handle);
    // Boards with 96 outputs use ESSI port 0 with port C, model 341 uses port 1 with port D. On
    // other models the ports are only reset.
    if (Has96()) {
      (void)Api().EssiRegWrite(handle, kEssi0ControlA, kEssiWordA);
      (void)Api().EssiRegWrite(handle, kEssi0ControlB, kEssiWordB);
      (void)Api().EssiPortCEnable(handle);
    } else if (model_id_ == 341) {
      (void)Api().EssiRegWrite(handle, kEssi1ControlA, kEssiWordA);
      (void)Api().EssiRegWrite(handle, kEssi1ControlB, kEssiWordB);
      (void)Api().EssiPortDEnable(handle);
    }
    (void)Api().CvAOutEnableConv(handle, 1u);
    // The trigger comes after the tables are loaded and conversions are enabled. Without start,
    // the player is set up but not triggered here.
    if (start) (void)Api().CvAOutSwStartTrig(handle);
  } catch (const ECorvane&) {
    return kErrReserved;
  }
  return 0;
}

// A negative set stands for the one now playing, read from the DSP; a reading above 7 counts as
// set 0. A set of 0 or more is passed on unchecked, so callers test the result against 7. The read
// can throw, so they call this inside their try block.
std::uint32_t CLvAnalogOut::SwfSet(std::int32_t set) const {
  if (set >= 0) return static_cast<std::uint32_t>(set);
  std::uint32_t active = 0;
  (void)Api().CvDspRegRead(SubsystemHandle(), dsp_base_ + kControlActiveSet, &active);
  return active > 7 ? 0 : active;
}

std::int32_t CLvAnalogOut::SwfChangeSet(std::uint32_t set, bool flag, std::uint32_t channel) {
  std::lock_guard guard(lock_);
  // These limits also keep the fields of the control word apart: the channel fits in 7 bits and
  // the set in the 3 above them.
  if (set > 7 || channel > 79) return kErrInvalidNumeric;
  if (dsp_base_ == 0) return 0;
  // The word has the channel in the low bits, the set with 0x20 added from bit 7 up, and the flag
  // as 0x800. Set 3 and channel 5 give 0x1185, or 0x1985 with the flag. A driver error is dropped
  // and the caller still gets 0.
  try {
    (void)Api().CvDspRegWrite(SubsystemHandle(), dsp_base_ + kControlSetChange,
                              (flag ? 0x800u : 0u) | ((set | 0x20u) << 7) | channel);
  } catch (const ECorvane&) {
  }
  return 0;
}

std::int32_t CLvAnalogOut::SwfSetField(SwfField field, double value, std::uint32_t channel, std::int32_t set) {
  std::lock_guard guard(lock_);
  if (dsp_base_ == 0) return kErrNoFunction;
  if (channel > 79) return kErrInvalidNumeric;
  // A rate of 0 counts as 1, so the step words below never work with a zero rate.
  const double rate = AtLeastOne(update_rate_);
  try {
    const std::uint32_t s = SwfSet(set);
    // Sets above 7 would address past the parameter block.
    if (s > 7) return kErrInvalidNumeric;
    // Each set and channel has a parameter record on the board. A field is changed by one write at
    // its offset in the record: 0 for phase, 1 for frequency, 3 for the decay step and 4 for the
    // decay amplitude. The host's copy in swf_ is not changed.
    const std::uint32_t record = SwfRecordCommand(s, channel);
    std::uint32_t word = 0, offset = 0;
    switch (field) {
      case SwfField::Phase: word = SwfPhaseWord(value, swf_.points); break;
      case SwfField::Frequency:
        word = SwfFrequencyWord(value, swf_.points, swf_channels_, rate);
        offset = 1;
        break;
      case SwfField::DecDCTimeConst:
        word = SwfDecayStepWord(value, swf_channels_, rate);
        offset = 3;
        break;
      case SwfField::DecDCAmplitude:
        word = SwfDecayAmplitudeWord(value);
        offset = 4;
        break;
    }
    (void)Api().CvDIO256CmdWrite(SubsystemHandle(), record + offset, word);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvAnalogOut::SwfInject(std::uint32_t channel, std::int32_t set, std::int32_t offset,
                                     std::span<const std::int32_t> samples) {
  std::lock_guard guard(lock_);
  // Before SwfConfigure has set a channel count, only the fixed limit of 80 channels is tested.
  if (channel > 79 || (swf_channels_ != 0 && channel >= swf_channels_)) return kErrInvalidNumeric;
  if (offset < 0) return kErrInvalidNumeric;
  try {
    const std::uint32_t s = SwfSet(set);
    if (s > 7) return kErrInvalidNumeric;
    // Within the channel's own waveform of N samples, never into another's or the parameters.
    if (static_cast<std::uint64_t>(offset) + samples.size() > swf_.points) return kErrInvalidNumeric;
    // Sets follow one another, and within a set the channels do. With 16 channels of 1000 points,
    // set 1, channel 2 and offset 10 start at word (16 + 2) * 1000 + 10 = 18010.
    const std::uint64_t first =
        (static_cast<std::uint64_t>(s) * swf_channels_ + channel) * swf_.points + static_cast<std::uint64_t>(offset);
    if (first + samples.size() > kSwfWaveformWords) return kErrInvalidNumeric;
    // One command per sample, so a driver error partway leaves the earlier samples changed on the
    // board. The host's waveform table is not updated.
    for (std::size_t i = 0; i < samples.size(); ++i)
      (void)Api().CvDIO256CmdWrite(SubsystemHandle(), kSwfWaveformCommand + static_cast<std::uint32_t>(first + i),
                                   static_cast<std::uint32_t>(samples[i]));
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

// Reports the DSP's word as read, without the limit to 0..7 that SwfSet applies; on a driver error
// the caller gets 0 and an error code.
std::int32_t CLvAnalogOut::SwfActiveSet(std::int32_t* set) {
  std::lock_guard guard(lock_);
  *set = 0;
  std::uint32_t active = 0;
  try {
    (void)Api().CvDspRegRead(SubsystemHandle(), dsp_base_ + kControlActiveSet, &active);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  *set = static_cast<std::int32_t>(active);
  return 0;
}

std::int32_t CLvAnalogOut::SwfLoadBinarySet(std::int32_t set, std::uint32_t* count, const std::uint32_t* samples) {
  std::lock_guard guard(lock_);
  if (set < 0 || set > 7) return kErrInvalidNumeric;
  const std::uint64_t set_words = static_cast<std::uint64_t>(swf_channels_) * swf_.points;
  const std::uint64_t first = static_cast<std::uint64_t>(set) * set_words;
  // Words left in the waveform table from the start of this set; a start beyond the table leaves
  // none, and the subtraction cannot wrap.
  const std::uint64_t room = first < kSwfWaveformWords ? kSwfWaveformWords - first : 0;
  // Cut to one set and to the table's end, and the caller's count is set to what remains. Before
  // any configuration the set size is 0, so nothing is loaded and the call succeeds.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>({*count, set_words, room}));
  *count = n;
  if (n == 0) return 0;
  // The host table takes the set before the board does, so it holds the new samples even if the
  // transfer fails.
  std::copy_n(samples, n, swf_.waveform.begin() + static_cast<std::ptrdiff_t>(first));
  // The tag names the set in the top bits: set 3 gives 0x13 << 26, which is 0x4C000000.
  const std::vector<std::uint32_t> words =
      Tagged({swf_.waveform.data() + first, n}, (static_cast<std::uint32_t>(set) | 0x10u) << 26);
  std::uint32_t taken = 0;
  try {
    (void)Api().CvAOutPutBlock(SubsystemHandle(), n, words.data(), &taken);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvAnalogOut::SwfReadChannel(std::int32_t channel, std::int32_t set, std::uint32_t* count,
                                          std::int32_t* codes, double* volts) {
  std::lock_guard guard(lock_);
  if (set < 0 || set > 7 || channel < 0 || channel > 79) return kErrInvalidNumeric;
  *count = std::min(*count, swf_.points);
  // The same layout as in SwfInject, so a block injected at offset 0 is read back from the start
  // of the channel.
  const std::uint64_t first =
      (static_cast<std::uint64_t>(channel) + static_cast<std::uint64_t>(set) * swf_channels_) * swf_.points;
  // A driver error ends the loop with the earlier entries filled in and the count not reduced.
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::uint32_t code = 0;
    try {
      (void)Api().CvDIO256CmdRead(SubsystemHandle(), kSwfWaveformCommand + static_cast<std::uint32_t>(first + i), &code);
    } catch (const ECorvane&) {
      return kErrHardware;
    }
    codes[i] = static_cast<std::int32_t>(code);
    // Code 0 is -10 V, 32768 is 0 V and 49152 is 5 V.
    volts[i] = static_cast<double>(code) / 65536.0 * 20.0 - 10.0;
  }
  return 0;
}

std::int32_t CLvAnalogOut::SetConversionClock(float* clock) {
  // StartClock runs first, and the driver is then given divisor_ as it stands after that call.
  std::lock_guard guard(lock_);
  *clock = StartClock(*clock, static_cast<std::int16_t>(output_mode_));
  try {
    (void)Api().CvAOutSetCvClk(SubsystemHandle(), divisor_);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvAnalogOut::SetBufferOffset(std::int32_t offset) {
  if (offset < 0 || offset > 0xFFFF) return kErrInvalidNumeric;
  // Offsets from 2048 up carry the extra bit 0x100000: 4096 is written as 0x101000, while 1000
  // goes out unchanged.
  return WritePlaybackControl(kControlOffset,
                              static_cast<std::uint32_t>(offset) + (offset >= 2048 ? 0x100000u : 0u));
}

std::int32_t CLvAnalogOut::SetBufferLength(std::int32_t length) {
  if (length < 0 || length > 0xFFFF) return kErrInvalidNumeric;
  return WritePlaybackControl(kControlLength, static_cast<std::uint32_t>(length));
}

std::int32_t CLvAnalogOut::WritePlaybackControl(std::uint32_t control, std::uint32_t value) {
  std::lock_guard guard(lock_);
  // The playback controls apply only in output mode 6, the mode that DspMemWaveConfig requires
  // too.
  if (output_mode_ != 6) return kErrInvalidNumeric;
  try {
    (void)Api().CvDspRegWrite(SubsystemHandle(), dsp_base_ + control, value);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

}  // namespace cvlv
