#include "OxaAxErrors.h"

namespace oxadaqax {

void SetErrorInfoFromException(const OxaDaq::COxaException& e) {
  // When the error object cannot be made, the caller still returns the mapped code.
  try {
    (void)com::ReportError(S_OK, e.GetErrorMessage());
  } catch (const std::bad_alloc&) {
  }
}

HRESULT ReportServerError(HRESULT hr, const char* text) {
  try {
    return com::ReportError(hr, text);
  } catch (const std::bad_alloc&) {
    return hr;
  }
}

void Fail(OxaDaq::_oxaError code) { throw OxaDaq::COxaException(code); }

}  // namespace oxadaqax
