// Calibration DAC writes (1213). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> calibration_handlers() { return {}; }

}  // namespace cv::lvrt
