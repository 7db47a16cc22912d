// The modules' callbacks. Until the modules' own messages are served here, every message takes
// the host's default action, and the data step does nothing (answers 0).
#include "OxaDlabModules.h"

#include "OxaDlabHostBinding.h"

namespace oxadl {
namespace {

std::intptr_t DefaultMessages(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t p2) {
  return CallHost<DlabPerformDefaultActionFn>(kPerformDefaultAction, module, message, p1, p2);
}

BOOL NoData(DlabModule*) { return 0; }

}  // namespace

DlabMessageCallback ModuleMessageCallback(std::int32_t) { return &DefaultMessages; }
DlabDataCallback ModuleDataCallback(std::int32_t) { return &NoData; }

}  // namespace oxadl
