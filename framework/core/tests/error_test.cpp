/*
 * Checks the error codes and their texts, the exception class that carries them, and the
 * destructor of COxaObject. The expected list is walked in step with kErrorTable, row against row,
 * and each code then goes through TranslateError and through a COxaException, so table, lookup and
 * exception must agree. Codes outside the table must keep their number while sharing the unknown
 * text. The last tests are about lifetime: a message pointer read after its exception has gone,
 * and a derived object deleted through a base pointer.
 */
#include <gtest/gtest.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaObject.h>

#include <climits>
#include <cstdint>
#include <string>

#include "ErrorTable.h"

namespace OxaDaq {
namespace {

// The code is unsigned because 0x80290001 doesn't fit a signed 32-bit integer and brace
// initialisation would reject the narrowing; Code() turns it into the enum.
struct ExpectedError {
  std::uint32_t code;
  const char* message;
};

// Written out independently of the library's table: these texts reach users and COM clients.
constexpr ExpectedError kExpected[] = {
    {0x00000000, "Success"},
    {0x80290001, "The specified attribute doesn't exist"},
    {0x80290002, "The specified attribute exists but the type is wrong"},
    {0x80290003, "Timeout occurred"},
    {0x80290004, "One of the specified parameter(s) is invalid"},
    {0x80290005, "The specified device doesn't exist"},
    {0x80290006, "The specified channel doesn't exist"},
    {0x80290007, "The specified attribute's value is out of range"},
    {0x80290008, "The device is not capable of such an operation"},
    {0x80290009, "The resource string is incorrectly formatted"},
    {0x8029000A, "The specified driver doesn't exist"},
    {0x8029000B, "The session is invalid"},
    {0x8029000C, "The subsystem is already reserved by another session"},
    {0x8029000D, "The session is not in a state allowing this operation"},
    {0x8029000E, "Data was lost because it was not read fast enough"},
    {0x8029000F, "Not enough data was available to keep the generation running"},
    {0x80290010, "The subsystem associated with this session is already used by another session"},
    {0x80290011, "An unknown error occurred in the plugin"},
    {0x80290012, "An error occurred while reading/writing the buffer"},
    {0x80290013, "An error occurred while accessing the device"},
    {0x80290014, "This subsystem doesn't support buffered IO"},
    {0x80290015, "There was not enough memory to complete this operation"},
    {0x80290016, "The specified data type doesn't match the device capability"},
    {0x80290017, "There is no more data available"},
    {0x80290018, "The operation is incompatible with the current session"},
    {0x80290019, "There were not enough data passed to complete the operation"},
    {0x8029001A, "The thermocouple type is invalid"},
    {0x8029001B, "The temperature scale is invalid"},
    {0x8029001C, "The strain gauge bridge configuration is invalid"},
    {0x8029001D, "The RTD conversion is invalid"},
    {0x8029001E, "Division by zero"},
    {0x8029001F, "An error happened while converting units"},
    {0xFFFFFFFF, "Unknown Error"},
};

// The step through int32_t gives a code with its top bit set the negative value clients see:
// 0x80290001 becomes -2144796671 and 0xFFFFFFFF becomes -1.
_oxaError Code(std::uint32_t bits) {
  return static_cast<_oxaError>(static_cast<std::int32_t>(bits));
}

TEST(ErrorTable, EveryCodeHasItsMessageInTableOrder) {
  // Must stop the test on a mismatch: the loop runs to kErrorTable's size and indexes kExpected
  // with it, so a longer table would read past the end.
  ASSERT_EQ(std::size(kExpected), kErrorTable.size());
  for (std::size_t row = 0; row < kErrorTable.size(); ++row) {
    SCOPED_TRACE(row + 1);
    const _oxaError code = Code(kExpected[row].code);
    // Compared by position, so two swapped rows fail here even when both codes still translate
    // correctly.
    EXPECT_EQ(kErrorTable[row].code, code);
    EXPECT_STREQ(COxaException::TranslateError(code), kExpected[row].message);

    const COxaException e(code);
    EXPECT_EQ(e.GetError(), code);
    EXPECT_STREQ(e.GetErrorMessage(), kExpected[row].message);
  }
}

TEST(ErrorTable, CodesAreNegativeAsSignedIntegers) {
  EXPECT_EQ(static_cast<std::int32_t>(OXADAQ_ERR_ATTRIBUTE_NOT_FOUND), -2144796671);
  EXPECT_EQ(static_cast<std::int32_t>(OXADAQ_ERR_UNKNOWN), -1);
  // The COM server maps a code to (code & 0xFFFF) | 0x80040000.
  EXPECT_EQ(static_cast<std::uint32_t>(OXADAQ_ERR_BAD_RESOURCE) & 0xFFFFu, 9u);
}

TEST(ErrorTable, CodesOutsideTheTableKeepTheirValueAndSayUnknown) {
  // The values sit at the edges: 0x80290000 is one below the first listed error, 0x80290020 one
  // above the last, 0xFFFFFFFE one below the unknown code.
  for (std::uint32_t bits : {0x00000001u, 0x80290000u, 0x80290020u, 0x7FFFFFFFu, 0x80000000u,
                             0xFFFFFFFEu}) {
    SCOPED_TRACE(bits);
    const COxaException e(Code(bits));
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetError()), bits);
    EXPECT_STREQ(e.GetErrorMessage(), "Unknown Error");
    // Compares pointers, not characters: an unlisted code must yield the very text of
    // OXADAQ_ERR_UNKNOWN.
    EXPECT_EQ(e.GetErrorMessage(), COxaException::TranslateError(OXADAQ_ERR_UNKNOWN));
  }
}

TEST(Exception, ThrownByValueItsMessageOutlivesIt) {
  const char* message = nullptr;
  _oxaError code = OXADAQ_SUCCESS;
  try {
    throw COxaException(OXADAQ_ERR_INVALID_SESSION);
  } catch (const COxaException& caught) {
    const COxaException e = caught;  // copied, as clients that catch by value do
    const COxaException copy = e;
    // Both copies end with the handler, so a pointer into either of them would dangle at the
    // checks below.
    message = copy.GetErrorMessage();
    code = copy.GetError();
  }
  EXPECT_EQ(code, OXADAQ_ERR_INVALID_SESSION);
  EXPECT_STREQ(message, "The session is invalid");
  EXPECT_EQ(message, COxaException::TranslateError(OXADAQ_ERR_INVALID_SESSION));
}

class Derived : public COxaObject {
 public:
  explicit Derived(bool& destroyed) : m_destroyed(destroyed) {}
  ~Derived() override { m_destroyed = true; }

 private:
  // Refers to the test's own variable, which must outlive the object because it is read after the
  // delete.
  bool& m_destroyed;
};

TEST(Object, DeletingThroughTheBaseRunsTheDerivedDestructor) {
  bool destroyed = false;
  COxaObject* object = new Derived(destroyed);
  EXPECT_NE(dynamic_cast<Derived*>(object), nullptr);
  delete object;
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace OxaDaq
