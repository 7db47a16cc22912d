// What every failing operation of the object interface throws, by value. The message points into
// the library's constant error table, so a copy of it stays valid after the exception is gone.
#pragma once

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaError.h>

namespace OxaDaq {

class OXADAQ_API COxaException {
 public:
  // Any 32-bit value is kept as given; one the table does not hold carries "Unknown Error".
  explicit COxaException(_oxaError error) noexcept;
  COxaException(const COxaException&) noexcept = default;
  COxaException& operator=(const COxaException&) noexcept = default;
  virtual ~COxaException();

  const char* GetErrorMessage() const noexcept { return m_message; }
  _oxaError GetError() const noexcept { return m_error; }

  // The table's message of a code; never null, never to be freed.
  static const char* TranslateError(_oxaError error) noexcept;

 private:
  const char* m_message;
  _oxaError m_error;
};

}  // namespace OxaDaq
