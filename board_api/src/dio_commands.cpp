// Operations built on the DIO command interface (requests 1014 write and 1015 read): the banks
// of the digital boards and the outputs of the 32- and 96-channel analog-output boards.
#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {

constexpr std::uint32_t kCommandBase = 0xFC0000;
constexpr std::uint32_t kLastBank = 7;
constexpr std::uint32_t kHalfBit = 4;            // banks 4 to 7
constexpr std::uint32_t kReadLive = 0x60;        // read: the bank's live value
constexpr std::uint32_t kEnableBase = 0xFC0060;  // write: output enables, nibble coded
constexpr std::uint32_t kPropBase = 0xFC0020;
constexpr std::uint32_t kLatchAll = 0xFC0040;
constexpr std::uint32_t kExtLatch = 0xFC0008;
constexpr std::uint32_t kExtLatchOn = 2;
constexpr std::uint32_t kResetFirst = 0xFC007B, kResetSecond = 0xFC007F;

constexpr std::uint32_t kAo32Channels = 32, kAo96Channels = 96;
constexpr std::uint32_t kMidScale = 0x7FFF;
constexpr std::uint32_t kAo32Hold = 0xFC0060, kAo96Hold = 0xFC0080;
constexpr std::uint32_t kAo32Select = 0xFC0040;
constexpr std::uint32_t kAo96SelectBase = 0x17FE0;  // shifted left by 7: 0xBFF000

// Callers have always relied on banks above 7 addressing bank 0.
constexpr std::uint32_t bank_command(std::uint32_t bank) {
  return kCommandBase + (bank >= 1 && bank <= kLastBank ? bank : 0);
}
static_assert(bank_command(0) == 0xFC0000 && bank_command(7) == 0xFC0007 && bank_command(9) == 0xFC0000);

constexpr std::uint32_t nibble_code(std::uint32_t half, std::uint32_t nibble) {
  return ((nibble & 0xC) << 1) | (half & kHalfBit) | (nibble & 3);
}
static_assert(nibble_code(0, 0xF) == 0x1B && nibble_code(4, 0xF) == 0x1F);

int write_command(int handle, std::uint32_t command, std::uint32_t value) noexcept {
  return send<Request::DioCmdWrite>(handle, {.address = command, .value = value});
}

int read_command(int handle, std::uint32_t command, std::uint32_t* value) noexcept {
  return answer<Request::DioCmdRead, &cv::RegisterRecord::value>(handle, {.address = command}, value);
}

// A read whose value nobody wants: the command itself does the work.
int strobe_command(int handle, std::uint32_t command) noexcept {
  std::uint32_t ignored = 0;
  return read_command(handle, command, &ignored);
}

// Both halves of the board; a set mask bit is a bank that gets the property.
int enable_banks(int handle, std::uint32_t base, std::uint32_t mask) noexcept {
  const std::uint32_t n = ~mask;
  StepResults steps;
  steps.add(write_command(handle, base | nibble_code(0, n & 0xF), 0));
  steps.add(write_command(handle, base | nibble_code(kHalfBit, (n >> 4) & 0xF), 0));
  return steps.result();
}

int reset_outputs(int handle, std::uint32_t channels) noexcept {
  StepResults steps;
  steps.add(strobe_command(handle, 0));
  for (std::uint32_t ch = 0; ch < channels; ++ch) steps.add(write_command(handle, kCommandBase | ch, kMidScale));
  return steps.result();
}

}  // namespace

namespace cv::ops {

CvApiResult _CvDIOReset(int handle) {
  StepResults steps;
  steps.add(write_command(handle, kResetFirst, 0));
  steps.add(write_command(handle, kResetSecond, 0));
  return steps.result();
}

CvApiResult _CvDIOEnableOutput(int handle, std::uint32_t bank_mask) {
  return enable_banks(handle, kEnableBase, bank_mask);
}

CvApiResult _CvDIOPropEnable(int handle, std::uint32_t bank_mask) {
  return enable_banks(handle, kPropBase, bank_mask);
}

CvApiResult _CvDIOLatchAll(int handle, std::uint32_t bank) {
  return strobe_command(handle, kLatchAll | (bank & kHalfBit));
}

CvApiResult _CvDIOSimpleRead(int handle, std::uint32_t bank, std::uint32_t* value) {
  return read_command(handle, bank_command(bank), value);
}

CvApiResult _CvDIORead(int handle, std::uint32_t bank, std::uint32_t* value) {
  return read_command(handle, bank_command(bank) | kReadLive, value);
}

CvApiResult _CvDIOWrite(int handle, std::uint32_t bank, std::uint32_t value) {
  return write_command(handle, bank_command(bank), value & 0xFFFF);
}

CvApiResult _CvDIOExtLatchEnable(int handle, std::uint32_t bank, std::uint32_t enable) {
  return write_command(handle, kExtLatch | (enable != 0 ? kExtLatchOn : 0) | (bank & kHalfBit), 0);
}

CvApiResult _CvDIOExtLatchRead(int handle, std::uint32_t bank, std::uint32_t* value) {
  return read_command(handle, kExtLatch | (bank & kHalfBit), value);
}

CvApiResult _CvAO32Reset(int handle) { return reset_outputs(handle, kAo32Channels); }
CvApiResult _CvAO96Reset(int handle) { return reset_outputs(handle, kAo96Channels); }

// One body for both boards: channels up to 95 stay within the write-and-update commands.
CvApiResult _CvAO32Write(int handle, std::uint32_t channel, std::uint32_t value) {
  if (channel >= kAo96Channels) return CvBadArgument;
  return write_command(handle, kCommandBase | channel, value & 0xFFFF);
}

CvApiResult _CvAO32WriteHold(int handle, std::uint32_t channel, std::uint32_t value) {
  if (channel >= kAo32Channels) return CvBadArgument;
  return write_command(handle, kAo32Hold | channel, value & 0xFFFF);
}

CvApiResult _CvAO96WriteHold(int handle, std::uint32_t channel, std::uint32_t value) {
  if (channel >= kAo96Channels) return CvBadArgument;
  return write_command(handle, kAo96Hold | channel, value & 0xFFFF);
}

CvApiResult _CvAO32Update(int handle) { return strobe_command(handle, kCommandBase); }

CvApiResult _CvAO32SetUpdateChannel(int handle, std::uint32_t channel, std::uint32_t enable) {
  if (channel >= kAo32Channels) return CvBadArgument;
  return strobe_command(handle, (enable != 0 ? kAo32Select : 0) | channel);
}

CvApiResult _CvAO96SetUpdateChannel(int handle, std::uint32_t channel, std::uint32_t enable) {
  if (channel >= kAo96Channels) return CvBadArgument;
  // Any nonzero enable is 1: other values would shift into the player-mode commands.
  const std::uint32_t on = enable != 0 ? 1 : 0;
  return write_command(handle, ((on | kAo96SelectBase) << 7) | channel, 0);
}

}  // namespace cv::ops
