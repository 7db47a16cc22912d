#include "request.h"

#include "context_table.h"
#include "corvane/cv_lvrt.h"

namespace cv::lib {

int send_on(CvIoContext& context, Request code, void* record, int size) {
  return cv_io_devctl(&context, static_cast<int>(code), record, size);
}

int send_sized(int handle, Request code, void* record, int size) {
  CvIoContext* context = ContextTable::instance().find(handle);
  if (context == nullptr) return CvBadArgument;
  return send_on(*context, code, record, size);
}

int send(int handle, Request code, IoRecord& record) {
  return send_sized(handle, code, &record, static_cast<int>(sizeof record));
}

int send_plain(int handle, Request code) { return send_sized(handle, code, nullptr, 0); }

}  // namespace cv::lib
