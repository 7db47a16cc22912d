// Process attach of libOxaDaq.so. Only the shared library carries it, so that programs that link
// the core's objects for their tests load nothing on their own.
//
// There is no detach work. The library stays in the process once loaded (it is linked not to be
// unloaded, and the plug-ins it loaded need it), so its end is the process's end: the plug-ins are
// finalised by the loader itself, and closing them here would unmap code that a worker left
// running by a client may still execute.
#include "OxaPluginLoader.h"

namespace {

__attribute__((constructor)) void OxaDaqAttach() { OxaDaq::StartUpLibrary(); }

}  // namespace
