#include <oxadaq/OxaObject.h>

namespace OxaDaq {

// Out of line, so that the vtable and type information of the base live in the core alone.
COxaObject::COxaObject() = default;
COxaObject::~COxaObject() = default;

}  // namespace OxaDaq
