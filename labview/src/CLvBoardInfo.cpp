/*
 * Fetches a board text by taking the subsystem, letting the driver fill a local buffer and giving
 * the subsystem back; the public readers supply just the driver call and the string that keeps the
 * result between calls.
 */
#include "CLvBoardInfo.h"

#include <cstring>

namespace cvlv {

const std::string& CLvBoardInfo::Read(std::int32_t (*read)(const CCorvaneLvAPI&, std::int32_t, char*),
                                      std::string& text) {
  if (!Acquire()) return text;
  // The board API fills at most CvTextChars bytes, terminated; a record-sized buffer leaves no
  // way past its end.
  char buffer[CvTextChars] = {};
  try {
    (void)read(Api(), SubsystemHandle(), buffer);
    // The member changes after the driver call has returned, so a throw leaves the earlier text in
    // place.
    text.assign(buffer, strnlen(buffer, sizeof buffer));
    // Longer texts are cut to 63 characters.
    if (text.size() >= kTextChars) text.resize(kTextChars - 1);
  } catch (const ECorvane&) {
  }
  (void)Release();
  return text;
}

const std::string& CLvBoardInfo::ReadSerialNumber() {
  return Read([](const CCorvaneLvAPI& api, std::int32_t h, char* t) { return api.CvGetSerialNumber(h, t); }, serial_);
}

const std::string& CLvBoardInfo::ReadManufactureDate() {
  return Read([](const CCorvaneLvAPI& api, std::int32_t h, char* t) { return api.CvGetManufactureDate(h, t); },
              manufactured_);
}

const std::string& CLvBoardInfo::ReadCalibrationDate() {
  return Read([](const CCorvaneLvAPI& api, std::int32_t h, char* t) { return api.CvGetCalibrationDate(h, t); },
              calibrated_);
}

}  // namespace cvlv
