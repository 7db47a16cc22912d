// What every export shares: nothing thrown leaves it.
#pragma once

#include <cstdint>
#include <new>

#include "ECorvane.h"
#include "LvErrors.h"
#include "cvaqlv32/cvaqlv32.h"

namespace cvlv {

template <typename Body>
std::int32_t Guarded(Body&& body) noexcept {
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
