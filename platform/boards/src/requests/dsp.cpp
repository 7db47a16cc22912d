// DSP register access and the board-level interrupt and event words (615-623). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> dsp_handlers() { return {}; }

}  // namespace cv::lvrt
