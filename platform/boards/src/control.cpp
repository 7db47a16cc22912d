// The control interface of the emulated driver.
#include "corvane/emulator_control.h"

#include "board_set.h"
#include "emulator.h"
#include "reservations.h"
#include "state_dir.h"

namespace cv::emu {

using lvrt::Board;
using lvrt::Emulator;

void configure_boards(std::string_view spec) { Emulator::instance().configure(spec); }

void reset() {
  Emulator& e = Emulator::instance();
  e.configure(lvrt::board_set_from_environment(), lvrt::state_dir_from_environment());
  e.log.clear();
  e.faults.clear();
  e.clock.set_manual(false);
}

int board_count() { return Emulator::instance().board_count(); }

std::uint32_t board_model(int board) {
  return Emulator::instance().with_board(board, [](Board* b) { return b ? b->traits().model_id : 0u; });
}

std::string board_serial(int board) {
  return Emulator::instance().with_board(board, [](Board* b) { return b ? b->serial() : std::string(); });
}

std::string state_dir() { return Emulator::instance().state_dir(); }

void use_manual_clock(bool manual) { Emulator::instance().clock.set_manual(manual); }
void advance_clock(std::chrono::nanoseconds step) { Emulator::instance().clock.advance(step); }
std::chrono::nanoseconds clock_now() { return Emulator::instance().clock.now(); }

std::vector<LoggedRequest> request_log() { return Emulator::instance().log.snapshot(); }
void clear_request_log() { Emulator::instance().log.clear(); }

void inject_fault(int code, int result, int times) { Emulator::instance().faults.inject(code, result, times); }
void clear_faults() { Emulator::instance().faults.clear(); }

std::vector<std::uint16_t> eeprom_image(int board) {
  return Emulator::instance().with_board(board, [](Board* b) {
    if (b == nullptr) return std::vector<std::uint16_t>{};
    const lvrt::EepromImage& image = b->eeprom();
    return std::vector<std::uint16_t>(image.begin(), image.end());
  });
}

ReservationProbe reservation(int board, std::uint32_t kind) {
  Emulator& e = Emulator::instance();
  const std::string dir = e.state_dir();
  return e.with_board(board, [&](Board* b) { return b ? lvrt::probe(*b, kind, dir) : ReservationProbe{}; });
}

}  // namespace cv::emu
