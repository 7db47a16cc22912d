// Board-level requests: the board count, the PCI configuration header, the EEPROM and the
// texts kept in it, the interrupt enable, the board status and the board event words.
#include <algorithm>
#include <cstring>

#include "common.h"

namespace cv::lvrt {
namespace board_requests {

int adapter_count(Call& call) {
  call.record.count = static_cast<std::uint32_t>(call.emulator.boards_locked());
  return kDrvOk;
}

int pci_configuration(Call& call) {
  call.record.pci = call.board->pci();
  return kDrvOk;
}

// Words of the image from `first`, at most `wanted`, into the record's words; its count the
// words copied, which never exceed the record nor the image's end.
int copy_eeprom(Call& call, EepromRecord& r, std::size_t first, std::size_t wanted) {
  const std::size_t left = first < kEepromWords ? kEepromWords - first : 0;
  const std::size_t n = std::min({wanted, left, EepromRecord::kWords});
  if (n != 0) std::memcpy(r.words, call.board->eeprom().data() + first, n * sizeof(std::uint16_t));
  r.count = static_cast<std::uint32_t>(n);
  return kDrvOk;
}

// `first` the most words wanted, from word 0.
int eeprom_read(Call& call) {
  EepromRecord& r = call.fields<Request::EepromRead>();
  return copy_eeprom(call, r, 0, r.first);
}

// The Windows form's longer reads: `first` the first word, `count` the most words wanted.
int eeprom_read_from(Call& call) {
  EepromRecord& r = call.fields<Request::EepromReadFrom>();
  return copy_eeprom(call, r, r.first, r.count);
}

// `first` = `count` = the words, written from word 0 on.
int eeprom_write(Call& call) {
  const EepromRecord& r = call.fields<Request::EepromWrite>();
  const std::uint32_t count = r.first;
  if (count != r.count || count > EepromRecord::kWords) return kDrvBadArgument;
  std::uint16_t words[EepromRecord::kWords];
  std::memcpy(words, r.words, count * sizeof(std::uint16_t));
  return call.board->write_eeprom({words, count}) ? kDrvOk : kDrvIoError;
}

// The EEPROM text field from `first`, up to its first NUL, at the start of the record; always
// terminated, at most kMaxText characters.
constexpr std::size_t kMaxText = 39;
template <Request code>
int eeprom_text(Call& call, std::size_t first, std::size_t field) {
  const EepromImage& image = call.board->eeprom();
  char* text = call.fields<code>().text;
  std::size_t n = 0;
  for (; n < std::min(field, kMaxText); ++n) {
    const std::uint8_t c = eeprom_byte(image, first + n);
    if (c == 0) break;
    text[n] = static_cast<char>(c);
  }
  text[n] = 0;
  return kDrvOk;
}
int serial_number(Call& call) {
  return eeprom_text<Request::SerialNumber>(call, eeprom::kSerialByte, eeprom::kSerialBytes);
}
int manufacture_date(Call& call) {
  return eeprom_text<Request::ManufactureDate>(call, eeprom::kManufactureByte, eeprom::kDateBytes);
}
int calibration_date(Call& call) {
  return eeprom_text<Request::CalibrationDate>(call, eeprom::kCalibrationDateByte, eeprom::kDateBytes);
}

int board_status(Call& call) {
  Hardware& h = hw(call);
  h.catch_up(now(call));
  call.fields<Request::BoardStatus>().status = h.board_status();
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
    kept<Request::EnableInterrupt, &EnableRecord::enable, hw, &Hardware::interrupt_enable>(),
    standard(Request::BoardStatus, board_status),
    kept<Request::SetBoardEvents1, &MaskRecord::mask, hw, &Hardware::board_events1>(),
    kept<Request::SetBoardEvents2, &MaskRecord::mask, hw, &Hardware::board_events2>(),
};

}  // namespace board_requests

std::span<const Handler> board_handlers() { return board_requests::kHandlers; }

}  // namespace cv::lvrt
