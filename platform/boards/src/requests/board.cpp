// Board-level requests: the board count, the PCI configuration header and the EEPROM.
#include <algorithm>
#include <cstring>

#include "../dispatch.h"
#include "../emulator.h"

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

// w0 the most words wanted; w1 the words copied, which never exceed the record.
int eeprom_read(Call& call) {
  const std::size_t wanted = call.word(0);
  const std::size_t n = std::min({wanted, kEepromWords, kEepromWordsPerRecord});
  const EepromImage& image = call.board->eeprom();
  std::memcpy(call.record.bytes + kEepromDataByte, image.data(), n * sizeof(std::uint16_t));
  call.word(1) = static_cast<std::uint32_t>(n);
  return kDrvOk;
}

// w0 = w1 = the count of words from byte 8, written from word 0 on.
int eeprom_write(Call& call) {
  const std::uint32_t count = call.word(0);
  if (count != call.word(1) || count > kEepromWordsPerRecord) return kDrvBadArgument;
  std::uint16_t words[kEepromWordsPerRecord];
  std::memcpy(words, call.record.bytes + kEepromDataByte, count * sizeof(std::uint16_t));
  return call.board->write_eeprom({words, count}) ? kDrvOk : kDrvIoError;
}

constexpr Handler kHandlers[] = {
    {Request::AdapterCount, RecordSize::Count, false, adapter_count},
    {Request::PciConfiguration, RecordSize::Pci, true, pci_configuration},
    {Request::EepromRead, RecordSize::Standard, true, eeprom_read},
    {Request::EepromWrite, RecordSize::Standard, true, eeprom_write},
};

}  // namespace

std::span<const Handler> board_handlers() { return kHandlers; }

}  // namespace cv::lvrt
