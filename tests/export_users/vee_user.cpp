// A program's part linked to the HP VEE driver (beside the host's services), whose CVDIOConfig
// the LabVIEW function library carries too, with other arguments.
#include <cstdint>

#include "vee/VeeRecord.h"

extern "C" void CVDIOConfig(std::int32_t rate, std::int32_t words, const VeeContainer* lines, std::int32_t direction,
                            std::int32_t handle, std::int32_t flagA, std::int32_t flagB);

// The errors the driver's CVDIOConfig raises for an adapter handle that was never opened: one.
extern "C" __attribute__((visibility("default"))) int ConfigureUnopenedAdapter() {
  vee::ClearRecord();
  std::int32_t size = 1, line = 0;
  const VeeContainer lines{kVeeInteger, 1, &size, 0, nullptr, 0, &line};
  CVDIOConfig(1000, 1, &lines, 0, 0, 0, 0);
  return static_cast<int>(vee::RaisedErrors().size());
}
