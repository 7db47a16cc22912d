/*
 * Builds the failure text, with a null name read as empty.
 */
#include "ECorvane.h"

namespace cvlv {

ECorvane::ECorvane(std::int32_t code, const char* name)
    : code_(code), text_("Error " + std::to_string(code) + "  in " + (name != nullptr ? name : "")) {}

}  // namespace cvlv
