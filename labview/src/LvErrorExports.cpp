// The exports that turn a code into text, and the two that do nothing.
#include <string>

#include "LvExport.h"
#include "LvString.h"

namespace cvlv {

namespace {

// For the source "Scan" the text begins "Source : Scan ; Message : " and ends with the text of the
// code.
std::string ErrorMessage(std::int32_t code, const std::uint8_t* source) {
  std::string text = "Source : ";
  text += ReadPStr(source);
  text += " ; Message : ";
  text += ErrorText(code);
  // The cut is made at the end, so a long source costs message text.
  if (text.size() > kPStrMaxChars) text.resize(kPStrMaxChars);
  return text;
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

// A code of 0 leaves out untouched, with whatever text it held.
CVAQLV32_API int32_t CVError(int32_t code, const uint8_t* source, uint8_t* out) {
  if (code == 0) return 0;
  return Guarded([&] {
    WritePStr(out, ErrorMessage(code, source));
    return 0;
  });
}

// Returns 0 for every code; the text goes nowhere.
CVAQLV32_API int32_t CVErrorEx(int32_t code, const uint8_t* source) {
  if (code == 0) return 0;
  return Guarded([&] {
    (void)ErrorMessage(code, source);
    return 0;
  });
}

CVAQLV32_API int32_t CVOpenWebBrowser(const uint8_t*) { return 1; }

// Fails at once, reading no argument.
CVAQLV32_API int32_t CVTSEQStreamConvert(int32_t, double, double, const uint8_t*, const uint8_t*, int32_t*, int32_t,
                                         int32_t) {
  return kErrNoDriver;
}

}  // extern "C"
