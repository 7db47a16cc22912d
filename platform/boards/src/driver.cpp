// The driver-access interface, served by the emulator.
#include "corvane/cv_lvrt.h"
#include "emulator.h"

using cv::lvrt::Emulator;

extern "C" {

// No exception may cross the C boundary, so even a failure to construct the emulator becomes
// kDrvIoError.
CV_LVRT_API int cv_io_open(CvIoContext* context) {
  try {
    return Emulator::instance().open(context);
  } catch (...) {
    return cv::kDrvIoError;
  }
}

// A negative result leaves the caller's record unchanged.
CV_LVRT_API int cv_io_devctl(CvIoContext* context, int request, void* record, int size) {
  try {
    return Emulator::instance().devctl(context, request, record, size);
  } catch (...) {
    return cv::kDrvIoError;
  }
}

CV_LVRT_API int cv_io_close(CvIoContext* context) {
  try {
    return Emulator::instance().close(context);
  } catch (...) {
    return cv::kDrvIoError;
  }
}

// Needs no open context and adds nothing to the request log.
CV_LVRT_API std::uint64_t cv_io_generation(void) { return Emulator::instance().changes.now(); }

}  // extern "C"
