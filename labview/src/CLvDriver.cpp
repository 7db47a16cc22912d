#include "CLvDriver.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "LvErrors.h"
#include "LvOs.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kAnalogInHandleBase = 0x1000000;
constexpr std::uint32_t kAnalogInHandleShift = 0xFFFFFF;
// Beyond a worker's wait with a margin: what a call in flight on another thread may take to
// return once its waits are ended.
constexpr auto kCallsEndWithin = std::chrono::seconds(5);

}  // namespace

CLvDriver::CLvDriver(LvOccurFunction occur) {
  // The list of the threads let go inside their host is made first, so that it outlives the
  // driver.
  CLvThread::ReapOrphans({});
  try {
    (void)api_.CvDriverOpen(&driver_handle_, &adapter_count_);
  } catch (const ECorvane&) {
    return;
  }
  ready_ = true;
  for (std::uint32_t i = 0; i < kMaxBoards; ++i) {
    if (i < adapter_count_) {
      boards_[i] = std::make_unique<CLvBoard>(i, api_, occur);
    } else {
      boards_[i] = std::make_unique<CLvBoard>(i);
    }
  }
}

CLvDriver::~CLvDriver() {
  ready_ = false;
  const auto until = std::chrono::steady_clock::now() + kCallsEndWithin;
  for (;;) {
    for (auto& board : boards_)
      if (board != nullptr) board->EndCalls();
    if (CallInFlight::OnOtherThreads() <= 0) break;
    // A host thread's call may wait for this very thread (a clear joining the worker whose
    // occurrence exits): it never ends, and the process ends around it. The boards stay for it,
    // held where a leak check still finds them.
    if (std::chrono::steady_clock::now() >= until) {
      static auto* const kept = new std::array<std::unique_ptr<CLvBoard>, kMaxBoards>(std::move(boards_));
      (void)kept;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& board : boards_) board.reset();
  // A worker let go inside its host's occurrence runs code of this library until it has ended.
  CLvThread::ReapOrphans(until);
  (void)api_.CvDriverClose(driver_handle_);
  driver_handle_ = -1;
}

CLvBoard* CLvDriver::Board(std::uint32_t index) const {
  return ready_ && index < kMaxBoards ? boards_[index].get() : nullptr;
}

std::int32_t CLvDriver::FindBoard(std::uint32_t handle) const {
  if (handle == 0 || !ready_) return -1;
  const std::uint32_t count = std::min(adapter_count_, kMaxBoards);
  for (std::uint32_t i = 0; i < count; ++i)
    if (boards_[i] != nullptr && boards_[i]->OwnsHandle(handle)) return static_cast<std::int32_t>(i);
  return -1;
}

BoardLookup CLvDriver::EnabledBoard(std::uint32_t number) const {
  if (!ready_) return {nullptr, kErrNoDriver};
  if (number < 1 || number > kMaxBoards) return {nullptr, kErrNoDevice};
  CLvBoard* board = boards_[number - 1].get();
  if (board == nullptr || !board->Enabled()) return {nullptr, kErrNoDevice};
  return {board, 0};
}

BoardLookup CLvDriver::BoardFromNumber16(std::int16_t number) const {
  if (number < 1) return ready_ ? BoardLookup{nullptr, kErrNoDevice} : BoardLookup{nullptr, kErrNoDriver};
  return EnabledBoard(static_cast<std::uint32_t>(number));
}

BoardLookup CLvDriver::BoardFromNumber16u(std::uint16_t number) const { return EnabledBoard(number); }

BoardLookup CLvDriver::BoardFromNumber32(std::uint32_t number) const {
  if (number >= kAnalogInHandleBase) number -= kAnalogInHandleShift;
  return EnabledBoard(number);
}

BoardLookup CLvDriver::BoardFromHandle(std::uint32_t handle) const {
  if (!ready_) return {nullptr, kErrNoDriver};
  const std::int32_t index = FindBoard(handle);
  if (index < 0) return {nullptr, kErrInvalidNumeric};
  return {boards_[static_cast<std::size_t>(index)].get(), 0};
}

CLvDriver& Driver() {
  static CLvDriver driver(FindHostOccurrence());
  return driver;
}

}  // namespace cvlv
