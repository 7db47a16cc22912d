// The driver-access interface: open a channel for a context, send one device-control request,
// close the channel. Served here by the in-process board emulator that stands in for the
// boards' kernel driver. The functions are usable from C, the driver's status names from C++.
#pragma once

#include <stdint.h>

#include "corvane/cv_protocol.h"

#define CV_LVRT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// 0 on success; a negative driver status otherwise.
CV_LVRT_API int cv_io_open(CvIoContext* context);
// The request's result: zero or positive on success, a negative driver status on failure.
// Output words are written into the same record before it returns.
CV_LVRT_API int cv_io_devctl(CvIoContext* context, int request, void* record, int size);
// 0 on success; a negative driver status otherwise.
CV_LVRT_API int cv_io_close(CvIoContext* context);
// Changes whenever what the boards' descriptions (PCI configuration, EEPROM images) rest on may
// have changed, in this process or, for EEPROM writes, in another one (the first write in a state
// directory shows within a millisecond): a description read while it stays the same still holds.
// Cheap enough to ask per call: no system call, but for one look a millisecond while no process
// has written an EEPROM in the state directory yet.
CV_LVRT_API uint64_t cv_io_generation(void);

#ifdef __cplusplus
}  // extern "C"

namespace cv {

// The driver's own failure results. They sit apart from the board API's -1, -2, -5 and -40 so
// that a caller can tell which layer refused.
enum DriverStatus : int {
  kDrvOk = 0,
  kDrvBadRequest = -101,     // unknown request code
  kDrvBadSize = -102,        // record size wrong for the request
  kDrvNotOpen = -103,        // context not opened on this driver
  kDrvNoBoard = -104,        // board index with no board behind it
  kDrvBusy = -105,           // reserved by another process or context
  kDrvNoBuffer = -106,       // transfer needs a registered driver buffer
  kDrvNotInitialised = -107, // transfer started before its init
  kDrvRunning = -108,        // not allowed while a transfer runs
  kDrvBadArgument = -109,    // a record word out of range
  kDrvUnsupported = -110,    // the board has no such facility
  kDrvNoData = -111,         // a FIFO read with nothing in it
  kDrvIoError = -112,        // persistent state could not be read or written
  kDrvOverrun = -113,        // the input transfer stopped on an overrun; its data is all handed out
  kDrvUnderrun = -114,       // the output transfer stopped when its ring ran dry
  kDrvTimedOut = -115,       // the transfer stopped: no clock or trigger came within the driver's time-out
};

}  // namespace cv
#endif
