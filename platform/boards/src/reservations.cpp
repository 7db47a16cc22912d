/*
 * Keeps one holder per board subsystem, and a claim on the whole board that several contexts of
 * one process can share. Contexts of this process are told apart by the tables in Board, and other
 * processes are kept off by an flock on a file in the state directory. The table is consulted
 * first and the file lock taken after it; a holder is recorded only once the lock is held. Giving
 * back clears the holder and resets the descriptor that carries the lock.
 */
#include "reservations.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace cv::lvrt {
namespace {

// reserve and probe must both build the name here, or a probe would look at a different file from
// the one reserved. Kind 2 of a board gives its stem followed by ".kind2.lock".
std::string lock_path(const Board& board, std::uint32_t kind, const std::string& state_dir) {
  return state_dir + "/" + board.stem() + ".kind" + std::to_string(kind) + ".lock";
}

bool shared_kind(std::uint32_t kind) { return kind == BoardLevel; }

// Takes the lock that keeps other processes off: kDrvOk, kDrvBusy while another process holds
// it, kDrvIoError (reported with its cause) when the state folder or the lock file cannot be used.
int take_lock(Board& board, const std::string& state_dir, const std::string& path, UniqueFd& out) {
  std::string problem = prepare_state_dir(state_dir);
  if (problem.empty()) {
    // LOCK_NB makes a held lock fail at once instead of blocking the caller. An invalid descriptor
    // with no problem text is what tells "held elsewhere" from a real failure.
    out = corvane::files::lock_file(path, LOCK_EX | LOCK_NB, problem);
    if (out.valid()) return kDrvOk;
    if (problem.empty()) return kDrvBusy;
  }
  board.report_state_problem("no reservation across processes: " + problem);
  return kDrvIoError;
}

}  // namespace

int reserve(Board& board, std::uint32_t kind, const CvIoContext* context, const std::string& state_dir) {
  if (kind > kLastSubsystem) return kDrvBadArgument;
  if (shared_kind(kind)) return kDrvOk;
  Reservation& r = board.reservations[kind];
  // The table answers before the file is touched: flock belongs to the open file, so a second
  // descriptor in this same process would be refused too, and the holder would get kDrvBusy from
  // its own lock.
  if (r.holder == context) return kDrvOk;
  if (r.holder != nullptr) return kDrvBusy;
  UniqueFd fd;
  if (const int result = take_lock(board, state_dir, lock_path(board, kind, state_dir), fd); result != kDrvOk) return result;
  r.holder = context;
  r.lock = std::move(fd);
  return kDrvOk;
}

void release(Board& board, std::uint32_t kind, const CvIoContext* context) {
  if (kind > kLastSubsystem) return;
  Reservation& r = board.reservations[kind];
  if (r.holder != context) return;
  r.holder = nullptr;
  r.lock.reset();
}

void release_all(Board& board, const CvIoContext* context) {
  for (std::uint32_t kind = 0; kind <= kLastSubsystem; ++kind) release(board, kind, context);
  unclaim_adapter(board, context);
}

int claim_adapter(Board& board, const CvIoContext* context, const std::string& state_dir) {
  auto& claim = board.adapter_claim;
  // A context is listed once however often it claims, so a single unclaim is enough.
  if (std::find(claim.holders.begin(), claim.holders.end(), context) != claim.holders.end()) return kDrvOk;
  // Only the first holder takes the file lock; later contexts of this process join under it.
  if (claim.holders.empty()) {
    UniqueFd fd;
    if (const int result = take_lock(board, state_dir, state_dir + "/" + board.stem() + ".adapter.lock", fd); result != kDrvOk)
      return result;
    claim.lock = std::move(fd);
  }
  claim.holders.push_back(context);
  return kDrvOk;
}

void unclaim_adapter(Board& board, const CvIoContext* context) {
  auto& claim = board.adapter_claim;
  // The lock goes with the last holder. A context that had no claim erases nothing and so leaves
  // the lock untouched.
  if (std::erase(claim.holders, context) != 0 && claim.holders.empty()) claim.lock.reset();
}

emu::ReservationProbe probe(Board& board, std::uint32_t kind, const std::string& state_dir) {
  if (kind > kLastSubsystem || shared_kind(kind)) return {};
  const Reservation& r = board.reservations[kind];
  // Must come before the flock below, which would also fail against this process's own lock and
  // report it as another process.
  if (r.holder != nullptr) return {emu::Holder::ThisProcess, r.holder};
  std::string problem;
  // No O_CREAT is passed, so probing does not ask for a lock file to be made; one that cannot be
  // opened counts as no reservation.
  UniqueFd fd = corvane::files::open_regular(lock_path(board, kind, state_dir), O_RDWR, 0, problem);
  if (!fd.valid()) return {};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {emu::Holder::OtherProcess, nullptr};
  return {};  // closing the descriptor gives the lock straight back
}

}  // namespace cv::lvrt
