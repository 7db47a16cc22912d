/*
 * Turns an error code into its message by searching one table in order; the last row answers for
 * codes not found.
 */
#include <oxadaq/OxaException.h>

#include "ErrorTable.h"

namespace OxaDaq {

COxaException::COxaException(_oxaError error) noexcept
    : m_message(TranslateError(error)), m_error(error) {}

COxaException::~COxaException() = default;

const char* COxaException::TranslateError(_oxaError error) noexcept {
  for (const ErrorRow& row : kErrorTable) {
    if (row.code == error) return row.message;
  }
  return kErrorTable.back().message;
}

}  // namespace OxaDaq
