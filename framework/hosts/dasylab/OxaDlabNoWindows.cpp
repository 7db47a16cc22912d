// Built without a window layer: every dialog goes to the desktop services.
#include "OxaDlabUi.h"

namespace oxadl {

OxaDlabUi* WindowUi() { return nullptr; }

}  // namespace oxadl
