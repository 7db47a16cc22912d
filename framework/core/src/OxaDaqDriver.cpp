#include <oxadaq/OxaDaqDriver.h>

namespace OxaDaq {

// The key functions of the plug-in interfaces: defining them here puts the vtables and type
// information in the core alone, and every plug-in binds to these.
void IOxaEventListener::OnEvent(int, void*) {}

IOxaDaqDriverSession::IOxaDaqDriverSession() = default;
IOxaDaqDriverSession::~IOxaDaqDriverSession() = default;

IOxaDaqDriver::IOxaDaqDriver() = default;
IOxaDaqDriver::~IOxaDaqDriver() = default;

}  // namespace OxaDaq
