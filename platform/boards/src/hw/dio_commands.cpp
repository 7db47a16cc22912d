// The 24-bit DIO command words by board class. Digital boards: banks 0xFC0000 + b, output
// enables 0xFC0060 | nibble code, prop enables 0xFC0020 | nibble code, latch-all 0xFC0040 | half,
// external latch 0xFC0008 (| 2 enable) | half. Analog-output boards: channel writes, holds and
// update commands, and the waveform player's memory. Whatever a board does not decode is kept and read back as written.
#include <algorithm>

#include "hardware.h"

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kBank = 0xFC0000;
constexpr std::uint32_t kPropEnable = 0xFC0020, kLatchAll = 0xFC0040, kOutputEnable = 0xFC0060;
constexpr std::uint32_t kExternalLatch = 0xFC0008;
constexpr std::uint32_t kAo96Hold = 0xFC0080;
constexpr std::uint32_t kAo96UpdateChannel = 0xBFF000;  // + channel, + 0x80 to enable
// PXI routing (0xAFFFF0) is decoded on every class.

// A nibble code ((n & 0xC) << 1) | half | (n & 3) back to its half (0 or 4) and nibble.
struct Nibble {
  int half;
  unsigned nibble;
};
// Bit 2 of the code is the half, so the upper two nibble bits sit one place higher. Code 0x15
// gives half 4 and nibble ((0x15 >> 1) & 0xC) | 1 = 9.
Nibble decode_nibble(std::uint32_t command) {
  const std::uint32_t low = command & 0x1F;
  return {static_cast<int>(low & 4), ((low >> 1) & 0xC) | (low & 3)};
}

bool in(std::uint32_t c, std::uint32_t first, std::uint32_t count) { return c >= first && c < first + count; }

// More than 32 channels selects the other command layout, with holds at kAo96Hold and update
// enables at kAo96UpdateChannel; smaller boards take holds at kOutputEnable.
bool is_ao96(const ModelTraits& t) { return t.ao.channels > 32; }

// For the enables and the external latch the command itself carries the setting and the value is
// ignored. False means not decoded, and the caller then stores the word.
bool write_digital(Hardware& hw, std::uint32_t c, std::uint32_t value) {
  DigitalUnit& d = hw.digital;
  if (in(c, kBank, 8)) {
    d.write_bank(static_cast<int>(c - kBank), static_cast<std::uint16_t>(value));
  } else if (in(c, kOutputEnable, 0x20)) {
    const Nibble n = decode_nibble(c);
    d.set_directions(n.half, n.nibble);
  } else if (in(c, kPropEnable, 0x20)) {
    const Nibble n = decode_nibble(c);
    d.set_prop(n.half, n.nibble);
  } else if ((c & ~0x6u) == kExternalLatch) {
    // Masking out bits 1 and 2 accepts four commands: 0xFC000E, for example, turns the latch on
    // for half 4, and 0xFC000C turns it off.
    d.set_external_latch(static_cast<int>(c & 4), (c & 2) != 0);
  } else {
    return false;
  }
  return true;
}

bool read_digital(Hardware& hw, std::uint32_t c, std::uint32_t& value) {
  DigitalUnit& d = hw.digital;
  if (in(c, kBank, 8)) {
    value = d.read_bank(static_cast<int>(c - kBank));
  } else if (in(c, kOutputEnable, 8)) {
    // The range that sets directions when written returns the pins when read. It goes past the
    // snapshot, so a pending latched value stays for the next kBank read.
    value = d.bank_live(static_cast<int>(c - kOutputEnable));
  } else if ((c & ~0x4u) == kLatchAll) {
    // Here the read is the command: it takes the snapshot, and the zero returned carries no data.
    d.latch_half(static_cast<int>(c & 4));
    value = 0;
  } else if ((c & ~0x4u) == kExternalLatch) {
    value = d.external_latched(static_cast<int>(c & 4));
  } else {
    return false;
  }
  return true;
}

bool write_analog_out(Hardware& hw, const ModelTraits& t, std::uint32_t c, std::uint32_t value) {
  // The player is asked first, so a command it accepts never reaches the channel decoding below.
  if (hw.player.command_write(c, value)) return true;
  AnalogOutUnit& ao = hw.ao;
  const auto code = static_cast<std::uint16_t>(value);
  if (is_ao96(t)) {
    if (in(c, kBank, ao.channels())) {
      ao.write_channel(c - kBank, code);
    } else if (in(c, kAo96Hold, ao.channels())) {
      // Held codes go out later, when a read of kBank calls update_held.
      ao.hold_channel(c - kAo96Hold, code);
    } else if (in(c, kAo96UpdateChannel, 0x100) && (c & 0x7F) < ao.channels()) {
      // The low seven bits are the channel and bit 7 the enable: 0xBFF085 enables channel 5. A
      // channel number beyond the board's count is left undecoded.
      ao.set_update_channel(c & 0x7F, (c & 0x80) != 0);
    } else {
      return false;
    }
    return true;
  }
  // The cap of 0x60 ends the channel writes just below kOutputEnable, where the hold commands
  // begin.
  if (in(c, kBank, std::min<std::size_t>(ao.channels(), 0x60))) {
    ao.write_channel(c - kBank, code);
  } else if (in(c, kOutputEnable, std::min<std::size_t>(ao.channels(), 0x20))) {
    ao.hold_channel(c - kOutputEnable, code);
  } else {
    return false;
  }
  return true;
}

// Apart from the player's words, these reads act instead of fetching data, and they return 0. On
// the smaller boards kLatchAll + n enables updates for channel n, and the bare command n disables
// them.
bool read_analog_out(Hardware& hw, const ModelTraits& t, std::uint32_t c, std::uint32_t& value) {
  if (const std::optional<std::uint32_t> word = hw.player.command_read(c)) {
    value = *word;
    return true;
  }
  AnalogOutUnit& ao = hw.ao;
  if (c == kBank) {
    ao.update_held();
  } else if (!is_ao96(t) && in(c, kLatchAll, std::min<std::size_t>(ao.channels(), 0x20))) {
    ao.set_update_channel(c - kLatchAll, true);
  } else if (!is_ao96(t) && c < ao.channels()) {
    ao.set_update_channel(c, false);
  } else {
    return false;
  }
  value = 0;
  return true;
}

}  // namespace

void dio_command_write(Hardware& hw, const ModelTraits& traits, std::uint32_t command, std::uint32_t value) {
  if (command == PxiRouting::kCommand) {
    hw.pxi.write(value);
    return;
  }
  bool decoded = false;
  if (traits.board_class == CvClassDigitalIo) decoded = write_digital(hw, command, value);
  if (traits.board_class == CvClassAnalogOut) decoded = write_analog_out(hw, traits, command, value);
  // Other board classes decode nothing above, so all their words except PXI routing land here.
  if (!decoded) hw.digital.stored_commands[command] = value;
}

std::uint32_t dio_command_read(Hardware& hw, const ModelTraits& traits, std::uint32_t command) {
  if (command == PxiRouting::kCommand) {
    hw.pxi.reset();
    return 0;
  }
  std::uint32_t value = 0;
  bool decoded = false;
  if (traits.board_class == CvClassDigitalIo) decoded = read_digital(hw, command, value);
  if (traits.board_class == CvClassAnalogOut) decoded = read_analog_out(hw, traits, command, value);
  if (decoded) return value;
  // find is used instead of operator[] so that reading a command never written returns 0 without
  // adding an entry.
  auto it = hw.digital.stored_commands.find(command);
  return it == hw.digital.stored_commands.end() ? 0 : it->second;
}

}  // namespace cv::lvrt
