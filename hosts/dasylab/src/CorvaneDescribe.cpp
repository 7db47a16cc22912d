// Describe (the board in the host's structure) and the gain texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TCorvaneWrapper.h"
#include "vcl/Version.h"

namespace dlcorvane {

namespace drv = dlab::drv;

namespace {

// The library's own version resource.
constexpr vcl::VersionResource kResource{"Corvane DASYLab driver", "dlcorvane", "libdlcorvane.so"};

struct Limits {
  double low;
  double high;
};

// By the type and range choices: bipolar +-5 V, +-10 V; unipolar 0 to 5 V, 0 to 10 V.
Limits AiLimits(const HardwareChoices& c) {
  // A range other than 1 counts as 5 V and a type other than 1 as bipolar: type 0 with range 1
  // gives -10 to 10 V, type 1 with range 0 gives 0 to 5 V.
  const double high = c.range == 1 ? 10.0 : 5.0;
  return {c.type == 1 ? 0.0 : -high, high};
}

// Limits the count before narrowing it, so that 65537 channels become the table's room and not 1.
// The loops in Describe run to this result and so stay inside their tables.
std::uint16_t Count(std::uint32_t channels, std::size_t room) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(channels, room));
}

}  // namespace

// The version is compared before the first write. A mismatch throws the base EDrvError, whose code
// is 0, so the entry points' frame leaves the structure untouched.
void TCorvaneWrapper::Describe(bool full) {
  drv::DriverStructView view = RequireStructure();
  if (view.Get<std::uint16_t>(drv::kVersion) != drv::kDriverStructVersion) throw EDrvError();
  RequireForms();
  const THardwareSetup& form = *hardwareSetup_;
  const CvAdapterInfo& board = form.Board();
  const HardwareChoices& choices = form.choices;

  // The room for each text is the distance to the next field's offset, so moving a field also
  // changes how much text fits before it.
  view.PutText(drv::kDescription, drv::kAdapterText - drv::kDescription, vcl::VersionString(kResource, "FileDescription"));
  view.PutText(drv::kAdapterText, drv::kMagic - drv::kAdapterText, form.AdapterSerialText());
  char text[64];
  std::snprintf(text, sizeof text, "V %s/%s", vcl::VersionString(kResource, "FileVersion").c_str(),
                std::string(vcl::BuildDate()).c_str());
  view.PutText(drv::kVersionText, drv::kSecondText - drv::kVersionText, text);
  view.PutText(drv::kSecondText, drv::kHelpFile - drv::kSecondText, "---/---");
  view.PutText(drv::kHelpFile, 20, "Corvane.hlp");

  view.Put<std::uint32_t>(drv::kMagic, 74168);
  view.Put<std::uint16_t>(drv::kFlags216, 0);
  // A board that reports a rate of 0 gets 200000 as its maximum.
  const double maxRate = board.analog_in.rate != 0 ? double(board.analog_in.rate) : 200000.0;
  view.Put<double>(drv::kRateFactor, 1.0);
  view.Put<double>(drv::kMaxRate, maxRate);
  view.Put<double>(drv::kRateFactor2, 1.0);
  view.Put<double>(drv::kMaxRateCopy, maxRate);

  // The tables hold 512 analog-input channels and 32 of every other kind.
  const std::uint16_t ai = Count(board.analog_in.channels, drv::kAiChannels);
  const std::uint16_t di = Count(board.digital_in.channels, drv::kOtherChannels);
  const std::uint16_t counters = Count(board.counter.channels, drv::kOtherChannels);
  const std::uint16_t ao = Count(board.analog_out.channels, drv::kOtherChannels);
  const std::uint16_t dout = Count(board.digital_out.channels, drv::kOtherChannels);
  // The counter count goes in twice, and the last entry is the digital input's bits, not a number
  // of channels.
  const std::uint16_t counts[7] = {ai, di, counters, ao, dout, counters, static_cast<std::uint16_t>(board.digital_in.bits)};
  for (std::size_t i = 0; i < 7; ++i) view.Put<std::uint16_t>(drv::kCounts + 2 * i, counts[i]);
  // Every slot is written: those past the board's own gains get 0, which ExplainGainCode answers
  // with an empty text. Gains are stored as whole numbers, and that rounded value is what it later
  // divides by.
  for (std::size_t i = 0; i < drv::kGainCount; ++i) {
    const double gain = i < CvMaxGains && i < board.analog_in.gain_count ? board.analog_in.gains[i] : 0.0;
    view.Put<std::int16_t>(drv::kGains + 2 * i, static_cast<std::int16_t>(std::nearbyint(gain)));
  }

  const Limits limits = AiLimits(choices);
  // An XOR of 0x800 stands for 12 bits, so each channel's entry gets 1 << 12 = 4096 steps; any
  // other value gives 65536.
  const std::uint32_t resolution = board.analog_in.data_xor == 0x800 ? 12 : 16;
  for (std::size_t c = 0; c < ai; ++c) {
    const std::size_t at = drv::kAiTable + drv::kAiEntry * c;
    // In mode 1 the upper eight of each sixteen channels are marked, up to channel 63: 8 to 15, 24
    // to 31, 40 to 47 and 56 to 63.
    const bool paired = choices.mode == 1 && c < 64 && (c & 8) != 0;
    view.Put<double>(at, limits.low);
    view.Put<double>(at + 8, limits.high);
    view.Put<std::uint32_t>(at + 16, 1u << resolution);
    view.Put<std::uint16_t>(at + 20, paired ? 1 : 0);
    view.Put<std::uint16_t>(at + 22, 2);
  }
  for (std::size_t c = 0; c < di; ++c) {
    view.Put<std::uint16_t>(drv::kDiTable + drv::kDiEntry * c, 0);
    view.Put<std::uint16_t>(drv::kDiTable + drv::kDiEntry * c + 2, 0xFFFF);
  }
  // Each counter has an entry in two separate tables, filled together here.
  for (std::size_t c = 0; c < counters; ++c) {
    view.Put<std::uint16_t>(drv::kCounterTable + drv::kCounterEntry * c, 0);
    view.Put<std::uint16_t>(drv::kCounterTable + drv::kCounterEntry * c + 4, 0);
    const std::size_t at = drv::kCounter2Table + drv::kCounter2Entry * c;
    view.Put<double>(at, 1000000.0);
    view.Put<std::uint16_t>(at + 8, 0);
    view.Put<std::uint16_t>(at + 10, 3);
    view.Put<std::uint32_t>(at + 12, 0);
    view.Put<std::uint32_t>(at + 16, 0xFFFF);
    view.Put<std::uint16_t>(at + 20, 0);
  }
  // Capped at 31 because shifting a 32-bit 1 by 32 or more is undefined; 16 bits give 65536.
  const std::uint32_t aoBits = std::min<std::uint32_t>(board.analog_out.bits, 31);
  for (std::size_t c = 0; c < ao; ++c) {
    const std::size_t at = drv::kAoTable + drv::kAoEntry * c;
    // The maximum comes first here, whereas the analog-input entries begin with the low limit.
    view.Put<double>(at, board.analog_out.range_max[0]);
    view.Put<double>(at + 8, board.analog_out.range_min[0]);
    view.Put<std::uint32_t>(at + 16, 1u << aoBits);
    view.Put<std::uint16_t>(at + 22, 0);
  }
  for (std::size_t c = 0; c < dout; ++c) {
    view.Put<std::uint16_t>(drv::kDoTable + drv::kDoEntry * c, 0);
    view.Put<std::uint16_t>(drv::kDoTable + drv::kDoEntry * c + 2, 0xFFFF);
  }
  // These fields follow each other without padding, so the 4-byte ones at 24278 and 24282 are not
  // 4-byte aligned.
  view.Put<std::uint32_t>(24264, 0);
  view.Put<std::uint16_t>(24268, 0);
  view.Put<std::uint16_t>(24270, 0);
  view.Put<std::uint32_t>(24272, 64);
  view.Put<std::uint16_t>(24276, 0);
  view.Put<std::uint32_t>(24278, 7);
  view.Put<std::uint32_t>(24282, 1);

  dataMask_ = board.analog_in.data_mask;
  dataXor_ = board.analog_in.data_xor;
  boardClass_ = board.board_class;
  // Without full, the gain codes already in the structure are kept.
  if (full)
    for (std::size_t c = 0; c <= ai; ++c) view.Put<std::uint16_t>(drv::kGainCodes + drv::kGainCodeEntry * c, 0);
}

const char* TCorvaneWrapper::ExplainGainCode(std::int32_t, std::int32_t gainIndex) {
  drv::DriverStructView view = RequireStructure();
  RequireForms();
  // Cleared first, so that the early returns below hand back an empty text and not the previous
  // one.
  gainText_[0] = '\0';
  if (gainIndex < 0 || static_cast<std::size_t>(gainIndex) >= drv::kGainCount) return gainText_.data();
  const double gain = view.Get<std::int16_t>(drv::kGains + 2 * static_cast<std::size_t>(gainIndex));
  // A gain of 0 cannot be formatted: the text stays empty.
  if (gain == 0.0) return gainText_.data();
  const HardwareChoices& choices = hardwareSetup_->choices;
  const Limits limits = AiLimits(choices);
  const char* format = choices.type == 1 ? " %1f  -  %1f V" : " %1.2f  -  %1.2f V";
  // A text too long for the buffer is cut but still terminated; only a formatting failure empties
  // it.
  if (std::snprintf(gainText_.data(), gainText_.size(), format, limits.low / gain, limits.high / gain) < 0)
    gainText_[0] = '\0';
  return gainText_.data();
}

}  // namespace dlcorvane
