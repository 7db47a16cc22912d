// The request frame: version, board count, PCI configuration, acquiring and releasing a
// subsystem, and the board count taken at load.
#include <cstdio>
#include <memory>
#include <mutex>

#include "context_table.h"
#include "corvane/cv_lib.h"
#include "corvane/cv_lvrt.h"
#include "request.h"

namespace cv::lib {
namespace {

int acquire(int board, std::uint32_t kind) {
  auto context = std::make_unique<CvIoContext>(CvIoContext{kind, static_cast<std::uint32_t>(board)});
  if (cv_io_open(context.get()) != 0) return CvBadArgument;
  CvIoContext& opened = *context;
  int handle = 0;
  try {
    handle = ContextTable::instance().add(std::move(context));
  } catch (...) {
    (void)cv_io_close(context.get());  // an open channel nobody could release
    throw;
  }
  ReservationRecord r{.handle = static_cast<std::uint32_t>(handle), .kind = kind};
  // Not examined: callers of this form rely on getting the handle even when the driver refuses.
  (void)send_on(opened, Request::AcquireSubsystem, &r, sizeof r);
  return handle;
}

int release(int handle, std::uint32_t kind) {
  // Out of the table first, so that a second release of the same handle finds nothing.
  std::unique_ptr<CvIoContext> context = ContextTable::instance().remove(handle);
  if (!context) return CvBadHandle;
  // The caller's kind travels with it; the driver releases what the channel was opened for.
  ReservationRecord r{.handle = static_cast<std::uint32_t>(handle), .kind = kind};
  const int rc = send_on(*context, Request::ReleaseSubsystem, &r, sizeof r);
  (void)cv_io_close(context.get());
  return rc;
}

int g_board_count = 0;
std::once_flag g_load_once;

void take_board_count() {
  std::call_once(g_load_once, [] {
    g_board_count = count_adapters();
    if (g_board_count < 1) std::fputs("No Corvane board detected!\n", stderr);
  });
}

// Process attach: nothing else happens at load, and detaching does nothing.
__attribute__((constructor)) void on_load() {
  try {
    take_board_count();
  } catch (...) {
  }
}

}  // namespace

int board_count_at_load() {
  take_board_count();
  return g_board_count;
}

}  // namespace cv::lib

using namespace cv::lib;

extern "C" {

CV_LIB_API CvApiResult CvGetVersion(CvVersionInfo* info) {
  if (info == nullptr) return CvBadArgument;
  *info = CvVersionInfo{{0, 1, 3, 1}};
  return 1;
}

CV_LIB_API CvApiResult CvGetNumberAdapters(void) {
  try {
    return count_adapters();
  } catch (...) {
    return CvBadArgument;
  }
}

CV_LIB_API CvApiResult CvGetPciConfiguration(int handle, CvPciConfig* config) {
  if (config == nullptr) return CvBadArgument;
  return send_sized(handle, cv::Request::PciConfiguration, config, sizeof *config);
}

CV_LIB_API CvApiResult CvAcquireSubsystem(int board_or_handle, std::uint32_t kind, int flag) {
  if (kind > cv::kLastSubsystem) return CvBadKind;
  try {
    return flag != 0 ? acquire(board_or_handle, kind) : release(board_or_handle, kind);
  } catch (...) {
    return CvBadArgument;
  }
}

}  // extern "C"
