// One emulated board: identity, PCI configuration header, EEPROM, the reservations of its
// subsystems and its registers. Requests to a board run one at a time under its lock.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board_set.h"
#include "corvane/cv_protocol.h"
#include "eeprom.h"
#include "hw/hardware.h"
#include "model_traits.h"
#include "private_events.h"
#include "state_dir.h"
#include "transfer/engine.h"
#include "transfer/event_hub.h"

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
  // Writes words from word 0; false when the image cannot be stored (the cause is reported).
  [[nodiscard]] bool write_eeprom(std::span<const std::uint16_t> words);
  // Says on standard error why the board's state files cannot be used; once while the cause
  // stays the same.
  void report_state_problem(const std::string& problem);

  // The board's registers; powered on from the EEPROM at first use.
  [[nodiscard]] Hardware& hardware();

  // User events: reached with or without the board's lock (waits take only the hub's own).
  [[nodiscard]] EventHub& events() { return *events_; }
  // Driver buffers and transfers; under the board's lock.
  [[nodiscard]] TransferEngine& transfers() { return transfers_; }
  // Brings the running transfers up to `now`, before anything else of the board moves.
  void catch_up_transfers(std::chrono::nanoseconds now) {
    if (transfers_.running()) transfers_.catch_up(hardware(), now);
  }
  // The clocked units' phase starts again at `now` (the manual clock begins there); a board not
  // powered on yet takes its phase from its first use.
  void rephase(std::chrono::nanoseconds now);
  // A channel closed (status kDrvNotOpen) or gave its subsystem back (kDrvOk): its transfers,
  // buffers and event bindings go, its waits end.
  void drop_channel(const CvIoContext* context, std::chrono::nanoseconds now, int status);

  std::array<Reservation, kSubsystemCount> reservations;
  // The Windows form's claim of the whole board for this process: the channels that claim it
  // and the flock that keeps other processes out while any does.
  struct AdapterClaim {
    std::vector<const CvIoContext*> holders;
    UniqueFd lock;
  } adapter_claim;
  // The Windows form's diagnostic parameters: transfer mode 0..3, then five further values.
  std::array<std::int32_t, winreq::kDiagFields> diag{0, 0, 0, 0, 0, 0};
  std::mutex lock;

  [[nodiscard]] PrivateEvents& private_events() { return private_events_; }
  // The kinds whose deadlines waits blocked now meet themselves (request 516 and private events).
  [[nodiscard]] std::uint32_t waited_kinds() const { return events_->waited_kinds() | private_events_.waited_kinds(); }
  // The deadlines moved (a start, a trigger, the clock's kind): every wait asks for them again.
  void repace_waits() {
    events_->repace();
    private_events_.repace();
  }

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
  std::string reported_;
  std::unique_ptr<Hardware> hardware_;
  std::unique_ptr<EventHub> events_ = std::make_unique<EventHub>();
  TransferEngine transfers_{traits_, *events_};
  PrivateEvents private_events_{*events_, *this};
};

[[nodiscard]] CvPciConfig pci_header(int index, const ModelTraits& traits);

inline constexpr std::uint16_t kPciVendor = 0x1C3E;  // ours; the same in the subsystem vendor
inline constexpr std::uint8_t kPciClassDataAcquisition = 0x11;

}  // namespace cv::lvrt
