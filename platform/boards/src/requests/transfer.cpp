// Driver buffers, user events, waits and the asynchronous transfers (516-553). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> transfer_handlers() { return {}; }

}  // namespace cv::lvrt
