// The result codes of the board API's own (not the driver's), shared by both calling forms: the
// C form returns them, the Windows form writes them through its error pointer.
#pragma once

extern "C" {

typedef int CvApiResult;

enum CvApiStatus : int {
  CvBadArgument = -1,
  CvBadHandle = -2,
  CvNotAvailable = -5,
  CvBadKind = -40,
};

}  // extern "C"
