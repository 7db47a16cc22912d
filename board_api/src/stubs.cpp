// The names that this library does not serve (one body each for -5 and -40).
#include "corvane/cv_lib.h"
#include "request.h"

extern "C" {

// The arguments are never read, so one variadic body can answer for names called with different
// arguments.
CvApiResult cv_lib_not_available(int, ...) { return CvNotAvailable; }
CvApiResult cv_lib_cal_set(int, ...) { return CvBadKind; }

// An alias is a second symbol for a body defined in the same file, named by its linkage name;
// extern "C" keeps that name unmangled for the attribute.
CV_LIB_API CvApiResult _CvAdapterBoardReset(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvDIOSetIntCh(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvUctFrqCounter(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvUctFrqGetValue(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvUctReadValue(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvUctSetMode(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvUctWriteValue(int, ...) CV_LIB_ALIAS(cv_lib_not_available);
CV_LIB_API CvApiResult _CvCalSet(int, ...) CV_LIB_ALIAS(cv_lib_cal_set);

}  // extern "C"
