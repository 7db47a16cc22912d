// The C calling form of the board API. Every export returns a CvApiResult: zero or positive on
// success; -1 a bad argument, a handle that is not live, or a channel that failed to open;
// -2 the release of a handle that is not live; -5 not available in this library; -40 a
// subsystem kind above 7; any other negative value is the driver's own (cv::DriverStatus).
#pragma once

#include <cstdint>

#include "corvane/cv_protocol.h"

#define CV_LIB_API __attribute__((visibility("default")))

extern "C" {

typedef int CvApiResult;
typedef cv::Request CvIoRequest;
typedef cv::IoRecord CvIoRecord;

enum CvApiStatus : int {
  CvBadArgument = -1,
  CvBadHandle = -2,
  CvNotAvailable = -5,
  CvBadKind = -40,
};

struct CvVersionInfo {
  std::uint32_t words[4];  // 0, 1, 3, 1
};

// Writes the version and returns 1; sends no request.
CV_LIB_API CvApiResult CvGetVersion(CvVersionInfo* info);
// The number of boards the driver reports, or -1.
CV_LIB_API CvApiResult CvGetNumberAdapters(void);
// The board's 80-byte PCI configuration header (request 514).
CV_LIB_API CvApiResult CvGetPciConfiguration(int handle, CvPciConfig* config);
// flag nonzero: acquires subsystem `kind` of board `board_or_handle` and returns a new handle
// (a small positive number). flag 0: releases the handle `board_or_handle` and returns the
// release request's result. The driver's answer to the reservation itself is not examined: a
// refused reservation still yields a handle.
CV_LIB_API CvApiResult CvAcquireSubsystem(int board_or_handle, std::uint32_t kind, int flag);
// Request 613: reads up to `maximum` EEPROM words; *read gets the driver's count and `words`
// the first min(maximum, count, 128) of them. `words` holds at least min(maximum, 128) words.
CV_LIB_API CvApiResult _CvAdapterEepromRead(int handle, std::uint32_t maximum, std::uint16_t* words,
                                            std::uint32_t* read);

}  // extern "C"
