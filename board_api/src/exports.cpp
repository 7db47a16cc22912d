// The C form's exports of the shared operations: each forwards to its body; names that share
// a body are aliases of one export.
#include "corvane/cv_lib.h"
#include "ops.h"

extern "C" {

// The qualified call reaches the body in cv::ops; unqualified, the export would call itself.
// CV_TAIL adds the comma only when there are parameters, so _CvAInReset becomes (int handle) and
// (handle).
#define CV_LIB_FORWARD(name, kind, params, args) \
  CV_LIB_API CvApiResult name(int handle CV_TAIL params) { return cv::ops::name(handle CV_TAIL args); }
// These definitions must stay in this translation unit, since an alias can only name a symbol
// defined in it.
CV_OPS_BY_RULE(CV_LIB_FORWARD)
CV_OPS_C_ONLY(CV_LIB_FORWARD)
CV_OPS_OWN_SHAPE(CV_LIB_FORWARD)
#undef CV_LIB_FORWARD

#define CV_LIB_SAME_BODY(name, kind, params, args, body) \
  CV_LIB_API CvApiResult name(int handle CV_TAIL params) __attribute__((alias(#body)));
CV_OPS_SAME_BODY(CV_LIB_SAME_BODY)
#undef CV_LIB_SAME_BODY

CV_LIB_API CvApiResult _CvDIGetBufState(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*)
    __attribute__((alias("_CvAInGetBufState")));
CV_LIB_API CvApiResult _CvCTGetBufState(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*)
    __attribute__((alias("_CvAInGetBufState")));
// Output kinds share the analog output body, input kinds the analog input one.
CV_LIB_API CvApiResult _CvAOGetBufState(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*)
    __attribute__((alias("_CvAOutGetBufState")));
CV_LIB_API CvApiResult _CvDOGetBufState(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*)
    __attribute__((alias("_CvAOutGetBufState")));

// With no handle parameter, these four cannot come from CV_LIB_FORWARD.
CV_LIB_API std::int32_t _CvDspCtGetCountAddr(std::uint32_t counter) { return cv::ops::_CvDspCtGetCountAddr(counter); }
CV_LIB_API std::int32_t _CvDspCtGetLoadAddr(std::uint32_t counter) { return cv::ops::_CvDspCtGetLoadAddr(counter); }
CV_LIB_API std::int32_t _CvDspCtGetCompareAddr(std::uint32_t counter) {
  return cv::ops::_CvDspCtGetCompareAddr(counter);
}
// Counter 3 gives 0 here, so a test for a negative result misses it.
CV_LIB_API std::int32_t _CvDspCtGetStatusAddr(std::uint32_t counter) {
  return cv::ops::_CvDspCtGetStatusAddr(counter);
}

}  // extern "C"
