// Board-level requests: the board count, the PCI configuration header, the EEPROM and the
// texts kept in it, the interrupt enable, the board status and the board event words.
#include <algorithm>
#include <cstring>

#include "common.h"

namespace cv::lvrt {
namespace {

int adapter_count(Call& call) {
  call.record.count = static_cast<std::uint32_t>(call.emulator.boards_locked());
  return kDrvOk;
}

int pci_configuration(Call& call) {
  call.record.pci = call.board->pci();
  return kDrvOk;
}

// Words of the image from `first`, at most `wanted`, from byte 8; w1 the words copied, which
// never exceed the record nor the image's end.
int copy_eeprom(Call& call, std::size_t first, std::size_t wanted) {
  const std::size_t left = first < kEepromWords ? kEepromWords - first : 0;
  const std::size_t n = std::min({wanted, left, kEepromWordsPerRecord});
  if (n != 0) std::memcpy(call.record.bytes + kEepromDataByte, call.board->eeprom().data() + first, n * sizeof(std::uint16_t));
  call.word(1) = static_cast<std::uint32_t>(n);
  return kDrvOk;
}

// w0 the most words wanted, from word 0.
int eeprom_read(Call& call) { return copy_eeprom(call, 0, call.word(0)); }

// The Windows form's longer reads: w0 the first word, w1 the most words wanted.
int eeprom_read_from(Call& call) {
  return copy_eeprom(call, call.word(winreq::kEepromFrom), call.word(winreq::kEepromCount));
}

// w0 = w1 = the count of words from byte 8, written from word 0 on.
int eeprom_write(Call& call) {
  const std::uint32_t count = call.word(0);
  if (count != call.word(1) || count > kEepromWordsPerRecord) return kDrvBadArgument;
  std::uint16_t words[kEepromWordsPerRecord];
  std::memcpy(words, call.record.bytes + kEepromDataByte, count * sizeof(std::uint16_t));
  return call.board->write_eeprom({words, count}) ? kDrvOk : kDrvIoError;
}

// The EEPROM text field from `first`, up to its first NUL, at the start of the record; always
// terminated, at most kMaxText characters.
constexpr std::size_t kMaxText = 39;
int eeprom_text(Call& call, std::size_t first, std::size_t field) {
  const EepromImage& image = call.board->eeprom();
  std::size_t n = 0;
  for (; n < std::min(field, kMaxText); ++n) {
    const std::uint8_t c = eeprom_byte(image, first + n);
    if (c == 0) break;
    call.record.bytes[n] = c;
  }
  call.record.bytes[n] = 0;
  return kDrvOk;
}
int serial_number(Call& call) { return eeprom_text(call, eeprom::kSerialByte, eeprom::kSerialBytes); }
int manufacture_date(Call& call) { return eeprom_text(call, eeprom::kManufactureByte, eeprom::kDateBytes); }
int calibration_date(Call& call) { return eeprom_text(call, eeprom::kCalibrationDateByte, eeprom::kDateBytes); }

int board_status(Call& call) {
  Hardware& h = hw(call);
  h.catch_up(now(call));
  call.word(0) = h.board_status();
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    {Request::AdapterCount, RecordSize::Count, false, adapter_count},
    {Request::PciConfiguration, RecordSize::Pci, true, pci_configuration},
    {Request::EepromRead, RecordSize::Standard, true, eeprom_read},
    {Request::EepromReadFrom, RecordSize::Standard, true, eeprom_read_from},
    {Request::EepromWrite, RecordSize::Standard, true, eeprom_write},
    standard(Request::SerialNumber, serial_number),
    standard(Request::ManufactureDate, manufacture_date),
    standard(Request::CalibrationDate, calibration_date),
    standard(Request::EnableInterrupt, keep<hw, &Hardware::interrupt_enable>),
    standard(Request::BoardStatus, board_status),
    standard(Request::SetBoardEvents1, keep<hw, &Hardware::board_events1>),
    standard(Request::SetBoardEvents2, keep<hw, &Hardware::board_events2>),
};

}  // namespace

std::span<const Handler> board_handlers() { return kHandlers; }

}  // namespace cv::lvrt
