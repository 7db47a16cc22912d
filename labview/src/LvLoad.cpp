// Loading the library builds its driver, as the host expects of it; unloading or the process's
// exit destroys it (the driver is a function-local static of this library), which ends the calls
// in flight and every worker.
#include "CLvDriver.h"

namespace {

__attribute__((constructor)) void BuildDriverAtLoad() {
  try {
    (void)cvlv::Driver();
  } catch (...) {
    // Built again on first use.
  }
}

}  // namespace
