// Analog-input requests (712-730 and the sample count 635). None is served yet: their codes are refused as unknown.
#include "../dispatch.h"

namespace cv::lvrt {

std::span<const Handler> analog_in_handlers() { return {}; }

}  // namespace cv::lvrt
