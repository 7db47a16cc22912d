#include "emulator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include <pthread.h>

#include "board_set.h"
#include "reservations.h"
#include "state_dir.h"

namespace cv::lvrt {
namespace {

bool is_open_of_nothing(const OpenContext& o) { return o.kind == BoardLevel && o.board == 0; }

}  // namespace

Emulator& Emulator::instance() {
  static Emulator* const emulator = new Emulator();  // never destroyed, see the header
  return *emulator;
}

Emulator::Emulator() { configure(board_set_from_environment(), state_dir_from_environment()); }

void Emulator::configure(std::string_view board_set, std::string state_dir) {
  std::vector<std::string> report;
  std::vector<BoardEntry> entries = parse_board_set(board_set, report);
  for (const std::string& line : report) std::fprintf(stderr, "corvane: %s\n", line.c_str());
  std::unique_lock config(config_);
  // Waits hold no lock of ours: each board's hub ends them and lets them leave first.
  for (const auto& board : boards_) board->events().shut_down();
  contexts_.clear();
  boards_.clear();  // closes every reservation's lock file
  state_dir_ = std::move(state_dir);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    boards_.push_back(std::make_unique<Board>(static_cast<int>(i), std::move(entries[i]), state_dir_));
  }
  changes.new_board_set(state_dir_);
}

void Emulator::configure(std::string_view board_set) { configure(board_set, state_dir()); }

std::string Emulator::state_dir() const {
  std::shared_lock config(config_);
  return state_dir_;
}

int Emulator::board_count() const {
  std::shared_lock config(config_);
  return static_cast<int>(boards_.size());
}

int Emulator::open(CvIoContext* context) {
  emu::LoggedRequest entry{.code = emu::kOpenCode};
  int result = kDrvOk;
  if (context == nullptr) {
    result = kDrvBadArgument;
  } else {
    const OpenContext wanted{context->kind, context->board};
    entry.kind = wanted.kind;
    entry.board = wanted.board;
    std::unique_lock config(config_);
    if (std::optional<int> fault = faults.take(emu::kOpenCode)) {
      result = *fault;
    } else if (wanted.kind > kLastSubsystem) {
      result = kDrvBadArgument;
    } else if (wanted.board >= boards_.size() && !is_open_of_nothing(wanted)) {
      // Board-level channel 0 opens with no board at all: it is how the boards are counted.
      result = kDrvNoBoard;
    } else if (!contexts_.emplace(context, wanted).second) {
      result = kDrvBadArgument;  // already open
    }
  }
  entry.result = result;
  log.add(entry);
  return result;
}

int Emulator::close(CvIoContext* context) {
  emu::LoggedRequest entry{.code = emu::kCloseCode};
  int result = kDrvOk;
  {
    std::unique_lock config(config_);
    auto it = contexts_.find(context);
    if (it == contexts_.end()) {
      result = kDrvNotOpen;
    } else {
      entry.kind = it->second.kind;
      entry.board = it->second.board;
      if (std::optional<int> fault = faults.take(emu::kCloseCode)) result = *fault;
      // Closing gives back what the channel held, like a driver whose handle is closed.
      if (it->second.board < boards_.size()) {
        Board& board = *boards_[it->second.board];
        std::lock_guard guard(board.lock);
        release_all(board, context);
        board.drop_channel(context, clock.now(), kDrvNotOpen);
      }
      contexts_.erase(it);
    }
  }
  entry.result = result;
  log.add(entry);
  return result;
}

int Emulator::devctl(CvIoContext* context, int code, void* record, int size) {
  Call call{*this, context, {}, nullptr, {}};
  std::memset(&call.record, 0, sizeof call.record);
  emu::LoggedRequest entry{.code = code, .size = size};
  const bool copyable = record != nullptr && size > 0 && static_cast<std::size_t>(size) <= kRecordBytes;
  if (copyable) {
    std::memcpy(call.record.bytes, record, static_cast<std::size_t>(size));
    std::memcpy(entry.words.data(), call.record.bytes,
                std::min<std::size_t>(static_cast<std::size_t>(size), sizeof entry.words));
  }
  int result;
  {
    std::shared_lock config(config_);
    auto it = contexts_.find(context);
    if (it == contexts_.end()) {
      result = kDrvNotOpen;
    } else {
      call.opened = it->second;
      entry.kind = call.opened.kind;
      entry.board = call.opened.board;
      result = code == static_cast<int>(Request::WaitForEvents) ? wait(call, size, config)
                                                                 : serve(call, code, record, size);
      // The caller's record outlives a wait; the board set may not, and is not touched here.
      if (result >= 0 && copyable) std::memcpy(record, call.record.bytes, static_cast<std::size_t>(size));
    }
  }
  entry.result = result;
  log.add(entry);
  return result;
}

// Runs under the shared configuration lock.
int Emulator::serve(Call& call, int code, void* record, int size) {
  const Handler* handler = find_handler(code);
  if (handler == nullptr) return kDrvBadRequest;
  if (size != static_cast<int>(handler->size) || (size > 0 && record == nullptr)) return kDrvBadSize;
  if (std::optional<int> fault = faults.take(code)) return *fault;
  if (!handler->needs_board) return handler->handle(call);
  if (call.opened.board >= boards_.size()) return kDrvNoBoard;
  Board& board = *boards_[call.opened.board];
  std::lock_guard guard(board.lock);
  board.catch_up_transfers(clock.now());
  call.board = &board;
  return handler->handle(call);
}

int Emulator::wait(Call& call, int size, std::shared_lock<std::shared_mutex>& config) {
  if (size != static_cast<int>(kRecordBytes)) return kDrvBadSize;
  if (std::optional<int> fault = faults.take(static_cast<int>(Request::WaitForEvents))) return *fault;
  if (call.opened.board >= boards_.size()) return kDrvNoBoard;
  Board& board = *boards_[call.opened.board];
  WaitRecord& r = call.fields<Request::WaitForEvents>();
  const std::uint32_t mask = r.mask, timeout_ms = r.timeout_ms;
  std::optional<std::chrono::nanoseconds> deadline;
  {
    std::lock_guard guard(board.lock);
    const std::chrono::nanoseconds now = clock.now();
    board.catch_up_transfers(now);
    // A stop that came before this wait began would end it with no event, had it been
    // waiting: answer so now rather than block for ever on a transfer that is over.
    if (board.transfers().stopped_by_caller(call.context) &&
        (board.events().pending_for(call.context, call.opened.kind) & mask) == 0) {
      r.events = 0;
      return kDrvOk;
    }
    if (timeout_ms != events::kInfinite) deadline = now + std::chrono::milliseconds(timeout_ms);
  }
  // The wait itself brings the board up to each deadline of its kinds as it falls, so that no
  // other thread wakes for them.
  const EventHub::Pacing pace = [this, &board](std::uint32_t kinds) { return catch_up_for_wait(board, kinds); };
  const EventHub::WaitResult waited =
      board.events().wait(call.context, call.opened.kind, mask, deadline, clock, config, pace);
  // A wait that gave up leaves its deadlines to the pacing thread again.
  if (waited.unpaced) kick_pacing();
  r.events = waited.events;
  return waited.status;
}

std::optional<std::chrono::nanoseconds> Emulator::catch_up_for_wait(Board& board, std::uint32_t kinds) {
  if (clock.manual()) return std::nullopt;
  const EventHub::DeferredSignals told_after_unlock(board.events());
  std::lock_guard guard(board.lock);
  board.catch_up_transfers(clock.now());
  return board.transfers().next_deadline(kinds);
}

std::optional<std::chrono::steady_clock::time_point> Emulator::pace_for_event(Board& board, std::uint32_t kinds,
                                                                               const std::atomic<bool>& attached) {
  // A board goes only under the exclusive lock, and detaches its events first.
  std::shared_lock config(config_);
  if (!attached.load(std::memory_order_acquire)) return std::nullopt;
  const std::optional<std::chrono::nanoseconds> due = catch_up_for_wait(board, kinds);
  if (!due) return std::nullopt;
  return clock.real_time_of(*due);
}

void Emulator::catch_up_all() {
  std::shared_lock config(config_);
  for (const auto& board : boards_) {
    std::lock_guard guard(board->lock);
    board->catch_up_transfers(clock.now());
  }
  for (const auto& board : boards_) board->events().tick();
}

void Emulator::advance(std::chrono::nanoseconds step) {
  clock.advance(step);
  catch_up_all();
}

void Emulator::use_manual_clock(bool manual) {
  const bool switched = manual != clock.manual();
  clock.set_manual(manual);
  kick_pacing();
  catch_up_all();
  if (switched && !manual) {
    // Waits on the manual clock left their deadlines to advance(): on real time they ask again.
    std::shared_lock config(config_);
    for (const auto& board : boards_) {
      std::lock_guard guard(board->lock);
      board->repace_waits();
    }
  }
  if (!switched || !manual) return;
  std::shared_lock config(config_);
  for (const auto& board : boards_) {
    std::lock_guard guard(board->lock);
    board->rephase(clock.now());
  }
}

void Emulator::kick_pacing() {
  std::call_once(pacing_started_, [this] { std::thread([this] { pace(); }).detach(); });
  {
    std::lock_guard guard(pacing_mutex_);
    ++pacing_kicks_;
  }
  pacing_changed_.notify_all();
}

std::uint64_t Emulator::pacing_rounds() {
  const std::lock_guard guard(pacing_mutex_);
  return pacing_rounds_;
}

std::chrono::nanoseconds Emulator::own_threads_cpu() {
  std::optional<clockid_t> id;
  {
    const std::lock_guard guard(pacing_mutex_);
    id = pacing_clock_;
  }
  timespec t{};
  if (!id || clock_gettime(*id, &t) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Sleeps until the earliest frame or time-out of any running transfer that no wait meets
// itself, then brings the boards up to the time, so that events come when they are due even
// while nobody calls the driver. A wait blocked on a board's events (request 516, a private
// event) brings the board up to the deadlines of its kinds on its own thread, so while a client
// waits this thread stays asleep. With the manual clock time moves only by advance(), and this
// thread only sleeps.
void Emulator::pace() {
  constexpr auto kRetry = std::chrono::seconds(1);
  mark_own_thread();
  (void)pthread_setname_np(pthread_self(), "cv-pacing");
  {
    clockid_t id{};
    const std::lock_guard guard(pacing_mutex_);
    if (pthread_getcpuclockid(pthread_self(), &id) == 0) pacing_clock_ = id;
  }
  for (;;) {
    // Kicks are counted from before the round: a transfer started while the round looks for
    // the next deadline, and so missed by it, ends the sleep below at once.
    std::uint64_t kicks = 0;
    {
      const std::lock_guard guard(pacing_mutex_);
      kicks = pacing_kicks_;
      ++pacing_rounds_;
    }
    std::optional<std::chrono::nanoseconds> next;
    bool failed = false;
    // Nothing may end this thread: a failed round is reported, and the next one tries again.
    try {
      if (!clock.manual()) {
        std::shared_lock config(config_);
        for (const auto& board : boards_) {
          const EventHub::DeferredSignals told_after_unlock(board->events());
          std::lock_guard guard(board->lock);
          board->catch_up_transfers(clock.now());
          const auto due = board->transfers().next_deadline(~board->waited_kinds());
          if (due && (!next || *due < *next)) next = due;
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvane: transfer pacing: %s\n", e.what());
      failed = true;
    } catch (...) {
      std::fprintf(stderr, "corvane: transfer pacing failed\n");
      failed = true;
    }
    std::unique_lock lock(pacing_mutex_);
    const auto kicked = [&] { return pacing_kicks_ != kicks; };
    if (failed) {
      pacing_changed_.wait_for(lock, kRetry, kicked);
    } else if (next) {
      // Far-off deadlines (a scan due never) would not fit the clock's arithmetic.
      const auto sleep = std::clamp(*next - clock.now(), std::chrono::nanoseconds(0),
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1)));
      pacing_changed_.wait_for(lock, sleep, kicked);
    } else {
      pacing_changed_.wait(lock, kicked);
    }
  }
}

}  // namespace cv::lvrt
