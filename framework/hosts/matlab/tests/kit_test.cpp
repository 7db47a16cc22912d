// The adaptor kit in-process: property handles and their user codes, the hardware-information
// writer, buffers, error texts and stop threads.
#include <gtest/gtest.h>

#include "AdaptorErrors.h"
#include "AdaptorKit.h"
#include "toolbox/engine.h"

// The kit's objects made in this program count here.
COM_DEFINE_MODULE()

namespace {

}  // namespace
