/*
 * Derives a board's fixed identity from its set entry and looks after its stored and live state.
 * The constructor builds the traits, PCI header, file stem and factory EEPROM image without
 * creating the registers. Those come with the first call of hardware(), from the EEPROM as read at
 * that moment, and are kept from then on. Reads and writes of the EEPROM share one image in
 * memory, which still serves when the file cannot be loaded.
 */
#include "board.h"

#include "emulator.h"

#include <cstdio>

namespace cv::lvrt {
namespace {

void put16(CvPciConfig& c, std::size_t at, std::uint16_t v) {
  c.bytes[at] = static_cast<std::uint8_t>(v);
  c.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(CvPciConfig& c, std::size_t at, std::uint32_t v) {
  put16(c, at, static_cast<std::uint16_t>(v));
  put16(c, at + 2, static_cast<std::uint16_t>(v >> 16));
}

std::string make_stem(std::uint32_t model_id, const std::string& serial) {
  char id[8];
  std::snprintf(id, sizeof id, "%03x", model_id);
  return std::string(id) + "-" + serial;
}

}  // namespace

CvPciConfig pci_header(int index, const ModelTraits& traits) {
  CvPciConfig c{};
  put16(c, kPciVendorId, kPciVendor);
  // Model 0x111 gets device id 0xC111.
  put16(c, kPciDeviceId, static_cast<std::uint16_t>(0xC000 | traits.model_id));
  put16(c, 4, 0x0146);  // command: memory space, bus master, parity
  put16(c, 6, 0x0280);  // status: medium timing, fast back-to-back
  c.bytes[kPciRevision] = 0x02;
  c.bytes[10] = 0x80;  // subclass: other
  c.bytes[11] = kPciClassDataAcquisition;
  // Each board sits 64 KB below the one before: index 0 at 0xF7E00000, index 1 at 0xF7DF0000.
  put32(c, kPciBar0, 0xF7E00000u - static_cast<std::uint32_t>(index) * 0x10000u);
  put16(c, kPciSubsystemVendor, kPciVendor);
  put16(c, kPciSubsystemId, static_cast<std::uint16_t>(traits.model_id & kModelIdMask));
  c.bytes[kPciInterruptLine] = static_cast<std::uint8_t>(10 + index % 6);
  c.bytes[kPciInterruptLine + 1] = 1;  // INTA
  return c;
}

// Members are initialised in declaration order, and the later ones read entry_, traits_, stem_ and
// factory_, so that order must stay. The parameter is moved from early on, which is why only
// entry_ is used after it.
Board::Board(int index, BoardEntry entry, const std::string& state_dir)
    : index_(index),
      entry_(std::move(entry)),
      traits_(traits_of(entry_.model_id)),
      pci_(pci_header(index, traits_)),
      stem_(make_stem(entry_.model_id, entry_.serial)),
      file_(state_dir, stem_),
      factory_(factory_image(traits_, entry_.serial)),
      image_(factory_) {}

const EepromImage& Board::eeprom() {
  EepromImage loaded{};
  std::string problem;
  if (file_.load(factory_, loaded, problem)) {
    image_ = loaded;
  } else if (!warned_) {
    warned_ = true;
    std::fprintf(stderr, "corvane: board %d cannot keep its EEPROM (%s); it lives in memory only\n", index_,
                 corvane::files::printable(problem).c_str());
  }
  return image_;
}

void Board::report_state_problem(const std::string& problem) {
  if (problem == reported_) return;
  reported_ = problem;
  std::fprintf(stderr, "corvane: board %d: %s\n", index_, corvane::files::printable(problem).c_str());
}

Hardware& Board::hardware() {
  if (!hardware_) hardware_ = std::make_unique<Hardware>(traits_, index_, eeprom());
  return *hardware_;
}

void Board::rephase(std::chrono::nanoseconds now) {
  if (hardware_) hardware_->counters.rephase(now);
}

void Board::drop_channel(const CvIoContext* context, std::chrono::nanoseconds now, int status) {
  // Asking holds() first keeps the closing of a channel without transfers from powering the board
  // on through hardware().
  if (transfers_.holds(context)) transfers_.drop(context, hardware(), now);
  private_events_.drop(context);
  events_->release(context, status);
}

bool Board::write_eeprom(std::span<const std::uint16_t> words) {
  std::string problem;
  if (file_.write(words, image_, problem)) {
    Emulator::instance().changes.eeprom_written();
    return true;
  }
  report_state_problem("EEPROM not written: " + problem);
  return false;
}

}  // namespace cv::lvrt
