// The bodies of the board operations, shared by both calling forms: each takes the C form's
// arguments (a live handle of this library's context table first) and gives its CvApiResult.
// Includes no export declarations, so that either form's export file can include it.
#pragma once

#include <cstdint>

#include "corvane/cv_protocol.h"
#include "ops_list.h"

namespace cv::ops {

#define CV_OP_DECLARE(name, kind, params, args) [[nodiscard]] int name(int handle CV_TAIL params);
CV_OPS_BY_RULE(CV_OP_DECLARE)
CV_OPS_C_ONLY(CV_OP_DECLARE)
CV_OPS_OWN_SHAPE(CV_OP_DECLARE)
#undef CV_OP_DECLARE

// A DSP counter's register address (no request); -1 for a counter above 2 (status: 0).
[[nodiscard]] std::int32_t _CvDspCtGetCountAddr(std::uint32_t counter);
[[nodiscard]] std::int32_t _CvDspCtGetLoadAddr(std::uint32_t counter);
[[nodiscard]] std::int32_t _CvDspCtGetCompareAddr(std::uint32_t counter);
[[nodiscard]] std::int32_t _CvDspCtGetStatusAddr(std::uint32_t counter);

}  // namespace cv::ops
