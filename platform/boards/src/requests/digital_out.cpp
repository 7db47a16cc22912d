// Digital-output requests and the DIO command interface (1012-1019). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> digital_out_handlers() { return {}; }

}  // namespace cv::lvrt
