// The result codes of the board API's own (not the driver's), shared by both calling forms: the
// C form returns them, the Windows form writes them through its error pointer.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int CvApiResult;

enum CvApiStatus
#ifdef __cplusplus
    : int
#endif
{
  CvBadArgument = -1,
  CvBadHandle = -2,
  CvNotAvailable = -5,
  CvBadKind = -40,
};

#ifdef __cplusplus
}  // extern "C"
#endif
