#include "reservations.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace cv::lvrt {
namespace {

std::string lock_path(const Board& board, std::uint32_t kind, const std::string& state_dir) {
  return state_dir + "/" + board.stem() + ".kind" + std::to_string(kind) + ".lock";
}

bool shared_kind(std::uint32_t kind) { return kind == BoardLevel; }

}  // namespace

int reserve(Board& board, std::uint32_t kind, const CvIoContext* context, const std::string& state_dir) {
  if (kind > kLastSubsystem) return kDrvBadArgument;
  if (shared_kind(kind)) return kDrvOk;
  Reservation& r = board.reservations[kind];
  if (r.holder == context) return kDrvOk;
  if (r.holder != nullptr) return kDrvBusy;
  if (!make_state_dir(state_dir)) return kDrvIoError;
  UniqueFd fd(::open(lock_path(board, kind, state_dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return kDrvIoError;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? kDrvBusy : kDrvIoError;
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
  if (std::find(claim.holders.begin(), claim.holders.end(), context) != claim.holders.end()) return kDrvOk;
  if (claim.holders.empty()) {
    if (!make_state_dir(state_dir)) return kDrvIoError;
    UniqueFd fd(::open((state_dir + "/" + board.stem() + ".adapter.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return kDrvIoError;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? kDrvBusy : kDrvIoError;
    claim.lock = std::move(fd);
  }
  claim.holders.push_back(context);
  return kDrvOk;
}

void unclaim_adapter(Board& board, const CvIoContext* context) {
  auto& claim = board.adapter_claim;
  if (std::erase(claim.holders, context) != 0 && claim.holders.empty()) claim.lock.reset();
}

emu::ReservationProbe probe(Board& board, std::uint32_t kind, const std::string& state_dir) {
  if (kind > kLastSubsystem || shared_kind(kind)) return {};
  const Reservation& r = board.reservations[kind];
  if (r.holder != nullptr) return {emu::Holder::ThisProcess, r.holder};
  UniqueFd fd(::open(lock_path(board, kind, state_dir).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) return {};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {emu::Holder::OtherProcess, nullptr};
  return {};  // closing the descriptor gives the lock straight back
}

}  // namespace cv::lvrt
