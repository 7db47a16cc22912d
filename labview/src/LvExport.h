// What every export shares: nothing thrown leaves it, and it counts as in flight while it runs.
#pragma once

#include <cstdint>
#include <new>

#include "ECorvane.h"
#include "LvErrors.h"
#include "LvOs.h"
#include "cvaqlv32/cvaqlv32.h"

namespace cvlv {

template <typename Body>
std::int32_t Guarded(Body&& body) noexcept {
  const CallInFlight call;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  } catch (const ECorvane&) {
    return kErrHardware;
  } catch (...) {
    return kErrInterface;
  }
}

}  // namespace cvlv
