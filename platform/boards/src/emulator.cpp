#include "emulator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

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
  contexts_.clear();
  boards_.clear();  // closes every reservation's lock file
  state_dir_ = std::move(state_dir);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    boards_.push_back(std::make_unique<Board>(static_cast<int>(i), std::move(entries[i]), state_dir_));
  }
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
      result = serve(call, code, record, size);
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
  call.board = &board;
  return handler->handle(call);
}

}  // namespace cv::lvrt
