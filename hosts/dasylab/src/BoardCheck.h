// Where this driver's failed board-API call goes. The check is the board kit's `Fail`
// (apps/common/TCorvaneException.h), written at each call so that the code is read after the call
// has returned:
//   if (!_CvAInAsyncStart(adapter_, &error_)) Fail("_CvAInAsyncStart", error_);
// It raises TCorvaneException with the call's name and code, which ends up
// - in a worker (src/workers/): caught by its Execute and shown by TWorkerThread::ShowFailure;
// - in start and stop (src/TCorvaneWrapper.cpp): turned into the host's error 15
//   (EDrvErrHardConflict), which the entry points' frame writes into the driver structure;
// - in the hardware setup form (src/SetupForms.cpp): kept as the form's last error text.
#pragma once

#include "TCorvaneException.h"

namespace dlcorvane {

using apps::Fail;
using apps::TCorvaneException;

}  // namespace dlcorvane
