// The model table, the board description and the conversions, over the shared library: the
// exports send the requests (acquire, PCI configuration, EEPROM read, release) and hand the
// answers to the shared functions.
#include <algorithm>
#include <cstring>

#include "corvane/cv_lib.h"
#include "cv_description.h"
#include "corvane/cv_lvrt.h"
#include "cv_model_table.h"
#include "description_cache.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

extern "C" {

CV_LIB_API const CvModelCaps* _CvGetCapsPtr(std::uint32_t model_id) { return cv::find_model(model_id); }

CV_LIB_API CvApiResult _CvGetCapsPtrA(int handle, const CvModelCaps** caps) {
  if (caps == nullptr) return CvBadArgument;
  CvPciConfig pci{};
  const int rc = send_sized(handle, Request::PciConfiguration, &pci, sizeof pci);
  return cv::caps_after_pci(rc, pci, caps);
}

CV_LIB_API std::int32_t _CvParseCaps(std::uint32_t model_id, std::uint32_t subsystem, std::uint32_t field) {
  return cv::parse_caps(model_id, subsystem, field);
}

CV_LIB_API CvApiResult __CvGetAdapterInfo(int board, CvAdapterInfo* info) {
  if (info == nullptr) return CvBadArgument;
  // A board described since the last change needs no channel of its own.
  if (board >= 0 && kept_description(static_cast<std::uint32_t>(board), cv_io_generation(), *info)) return 0;
  const int handle = CvAcquireSubsystem(board, BoardLevel, 1);
  if (handle < 0) return CvBadArgument;
  const int rc = describe(handle, info);
  const int released = CvAcquireSubsystem(handle, BoardLevel, 0);
  return rc < 0 ? rc : released;
}

CV_LIB_API CvApiResult CvAInRawToVolts(int board, std::uint32_t mode, const std::uint16_t* raw,
                                       double* volts, std::uint32_t count) {
  if (raw == nullptr || volts == nullptr || count == 0) return CvBadArgument;
  CvAdapterInfo info;
  const int rc = __CvGetAdapterInfo(board, &info);
  if (rc < 0) return rc;
  return cv::ain_raw_to_volts(info, mode, raw, volts, count);
}

CV_LIB_API CvApiResult CvAOutVoltsToRaw(int board, std::uint32_t, const double* volts,
                                        std::uint32_t* codes, std::uint32_t count) {
  if (volts == nullptr || codes == nullptr || count == 0) return CvBadArgument;
  CvAdapterInfo info;
  const int rc = __CvGetAdapterInfo(board, &info);
  if (rc < 0) return rc;
  return cv::aout_volts_to_raw(info, volts, codes, count);
}

}  // extern "C"
