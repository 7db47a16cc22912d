// The 82C54 counter-timer requests (1112-1118). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> counter_handlers() { return {}; }

}  // namespace cv::lvrt
