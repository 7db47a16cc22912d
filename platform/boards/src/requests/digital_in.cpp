// Digital-input requests (912-916). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> digital_in_handlers() { return {}; }

}  // namespace cv::lvrt
