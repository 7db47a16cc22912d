// Process attach and detach of libOxaDaq.so. Only the shared library carries these, so that
// programs that link the core's objects for their tests load nothing on their own.
#include "OxaPluginLoader.h"

namespace {

__attribute__((constructor)) void OxaDaqAttach() { OxaDaq::StartUpLibrary(); }
__attribute__((destructor)) void OxaDaqDetach() { OxaDaq::ShutDownLibrary(); }

}  // namespace
