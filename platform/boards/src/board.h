// One emulated board: identity, PCI configuration header, EEPROM, the reservations of its
// subsystems and its registers. Requests to a board run one at a time under its lock.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "board_set.h"
#include "corvane/cv_protocol.h"
#include "eeprom.h"
#include "hw/hardware.h"
#include "model_traits.h"
#include "state_dir.h"

namespace cv::lvrt {

struct Reservation {
  const CvIoContext* holder = nullptr;  // the opened context that holds it; not owned
  UniqueFd lock;                        // the flock that keeps other processes out
};

class Board {
 public:
  Board(int index, BoardEntry entry, const std::string& state_dir);

  [[nodiscard]] int index() const { return index_; }
  [[nodiscard]] const ModelTraits& traits() const { return traits_; }
  [[nodiscard]] const CvPciConfig& pci() const { return pci_; }
  [[nodiscard]] const std::string& serial() const { return entry_.serial; }
  // "<model id>-<factory serial>": names the board's files in the state directory.
  [[nodiscard]] const std::string& stem() const { return stem_; }

  // The EEPROM as stored now (re-read, since another process may have written it).
  [[nodiscard]] const EepromImage& eeprom();
  // Writes words from word 0; false when the image cannot be stored.
  [[nodiscard]] bool write_eeprom(std::span<const std::uint16_t> words);

  // The board's registers; powered on from the EEPROM at first use.
  [[nodiscard]] Hardware& hardware();

  std::array<Reservation, kSubsystemCount> reservations;
  std::mutex lock;

 private:
  int index_;
  BoardEntry entry_;
  ModelTraits traits_;
  CvPciConfig pci_{};
  std::string stem_;
  EepromFile file_;
  EepromImage factory_;
  EepromImage image_;
  bool warned_ = false;
  std::unique_ptr<Hardware> hardware_;
};

[[nodiscard]] CvPciConfig pci_header(int index, const ModelTraits& traits);

inline constexpr std::uint16_t kPciVendor = 0x1C3E;  // ours; the same in the subsystem vendor
inline constexpr std::uint8_t kPciClassDataAcquisition = 0x11;

}  // namespace cv::lvrt
