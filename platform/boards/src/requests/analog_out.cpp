// Analog-output requests (812-823). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> analog_out_handlers() { return {}; }

}  // namespace cv::lvrt
