// Values: identities, strings, variant conversions and per-thread error information.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <thread>

#include "com/com.h"

namespace {

// Checks the value types that calls pass around, then the state that outlives a call. GUIDs,
// strings and variants are tested on local values, with the conversions driven by one table of
// inputs and expected results. Error information and apartment counts belong to a thread, so those
// tests start a second thread to show that it neither sees nor disturbs the first. Tests that
// change the process locale or the apartment count put it back, since later tests run in the same
// process.
TEST(Guid, ParsesAndFormatsBothForms) {
  const auto g = com::ParseGuid("{b196b284-BAB4-101a-B69C-00AA00341D07}");
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, IID_IConnectionPointContainer);
  EXPECT_EQ(com::FormatGuid(*g), "{B196B284-BAB4-101A-B69C-00AA00341D07}");
  EXPECT_EQ(com::ParseGuid("00020400-0000-0000-C000-000000000046"), IID_IDispatch);
  // Each text breaks one rule: nothing at all, braces only, a digit short, a digit too many, no
  // closing brace, a plus for a dash, and a letter that is not hexadecimal.
  for (const char* bad : {"", "{}", "{00020400-0000-0000-C000-00000000004}", "00020400-0000-0000-C000-0000000000466",
                          "{00020400-0000-0000-C000-000000000046", "00020400+0000-0000-C000-000000000046",
                          "{0002040G-0000-0000-C000-000000000046}"})
    EXPECT_FALSE(com::ParseGuid(bad)) << bad;

  // 32 digits, four dashes and two braces make 38 characters, and the terminator makes 39. The
  // returned count includes the terminator; with room for only 38 the call returns 0.
  OLECHAR text[39];
  ASSERT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, IID_IDispatch);
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 38), 0);  // never past the caller's buffer
  EXPECT_EQ(CLSIDFromString(u"not a guid", &back), CO_E_CLASSSTRING);
}

TEST(Bstr, KeepsNonAsciiTextWithItsByteLength) {
  const std::string text = "Temp\xC3\xA9rature \xE4\xB8\xAD \xF0\x9F\x98\x80";  // é, 中, an emoji (a surrogate pair)
  com::Bstr b(text);
  ASSERT_TRUE(b.Get());
  // Lengths count UTF-16 units: 14 up to and including the last space, plus two for the emoji's
  // surrogate pair. That makes 16 units, or 32 bytes.
  EXPECT_EQ(b.Length(), 16u);
  EXPECT_EQ(SysStringByteLen(b.Get()), 32u);
  std::uint32_t prefix;
  // The byte length sits in the four bytes before the text and leaves out the terminator, which is
  // checked next.
  std::memcpy(&prefix, reinterpret_cast<char*>(b.Get()) - 4, 4);
  EXPECT_EQ(prefix, 32u);
  EXPECT_EQ(b.Get()[b.Length()], 0);
  EXPECT_EQ(b.View()[4], u'\u00E9');
  EXPECT_EQ(b.View()[14], 0xD83D);
  EXPECT_EQ(b.Utf8(), text);

  // The length comes from the prefix and not from a search for a terminator, so a zero inside the
  // text survives both directions.
  const char16_t withNul[] = {u'a', 0, u'b'};
  com::Bstr n(std::u16string_view(withNul, 3));
  EXPECT_EQ(n.Length(), 3u);
  EXPECT_EQ(n.Utf8(), std::string("a\0b", 3));

  EXPECT_EQ(com::ToUtf8(nullptr), "");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // Invalid input becomes U+FFFD in both directions, and nothing after it is lost.
  EXPECT_EQ(com::Utf8ToUtf16("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  // The three bytes together encode one surrogate, so they become one replacement character, not
  // three.
  EXPECT_EQ(com::Utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFDx");  // an encoded surrogate
  // A high surrogate with no partner is replaced alone; the y after it must not be swallowed as
  // its second half.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  EXPECT_EQ(com::Utf16ToUtf8(std::u16string_view(lone, 3)), "x\xEF\xBF\xBDy");

  BSTR s = SysAllocString(u"abc");
  // Takes the address because the string may move: the old pointer is no longer valid after the
  // call.
  EXPECT_TRUE(SysReAllocString(&s, u"longer text"));
  EXPECT_EQ(com::View(s), u"longer text");
  SysFreeString(s);
  SysFreeString(nullptr);
}

// One conversion and its outcome. Failing rows leave expected empty, and name identifies the row
// in a failure message.
struct ChangeCase {
  const char* name;
  com::Variant from;
  VARTYPE to;
  HRESULT hr;
  com::Variant expected;  // compared when hr succeeds
};

// Types must match before any value is read, because each type uses its own member of the union.
// Signed and unsigned types of one width share a case, since equal bits mean equal values once the
// types agree.
bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_BSTR: return com::View(a.bstrVal) == com::View(b.bstrVal);
    case VT_R4: return a.fltVal == b.fltVal;
    // NaN never equals itself, so two NaNs are accepted explicitly.
    case VT_R8: return a.dblVal == b.dblVal || (std::isnan(a.dblVal) && std::isnan(b.dblVal));
    case VT_I1: case VT_UI1: return a.bVal == b.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return a.iVal == b.iVal;
    case VT_EMPTY: return true;
    case VT_I8: case VT_UI8: return a.llVal == b.llVal;
    default: return a.lVal == b.lVal;
  }
}

TEST(VariantChangeType, Table) {
  using V = com::Variant;
  // Rounding comes before the range check: 2147483647.5 rounds to 2147483648 and overflows, while
  // -2147483648.4 rounds to the lowest I4 and fits. True is -1 as a number, so it becomes 0xFFFF
  // as UI2, although an I4 of -1 is refused there. Text follows the same rounding, so "2.5" gives
  // 2. An empty variant converts to 0, but empty text and a missing argument are mismatches.
  const ChangeCase cases[] = {
      {"I4 to I2", V::I4(-32768), VT_I2, S_OK, V::I2(-32768)},
      {"I4 to I2 overflow", V::I4(32768), VT_I2, DISP_E_OVERFLOW, {}},
      {"I4 negative to UI2", V::I4(-1), VT_UI2, DISP_E_OVERFLOW, {}},
      {"UI4 max to I4", V::UI4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, {}},
      {"UI4 max to I8", V::UI4(0xFFFFFFFFu), VT_I8, S_OK, V::I8(0xFFFFFFFFll)},
      {"R8 rounds half to even (2.5)", V::R8(2.5), VT_I4, S_OK, V::I4(2)},
      {"R8 rounds half to even (3.5)", V::R8(3.5), VT_I4, S_OK, V::I4(4)},
      {"R8 rounds half to even (-2.5)", V::R8(-2.5), VT_I4, S_OK, V::I4(-2)},
      {"R8 2.6 to I2", V::R8(2.6), VT_I2, S_OK, V::I2(3)},
      {"R8 beyond I4", V::R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
      {"R8 just inside I4", V::R8(-2147483648.4), VT_I4, S_OK, V::I4(INT32_MIN)},
      {"R8 NaN to I4", V::R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
      {"R8 1e39 to R4", V::R8(1e39), VT_R4, DISP_E_OVERFLOW, {}},
      {"R8 to R4", V::R8(0.5), VT_R4, S_OK, V::R4(0.5f)},
      {"R8 to text", V::R8(-1.25), VT_BSTR, S_OK, V::Str("-1.25")},
      {"R8 1e20 to text", V::R8(1e20), VT_BSTR, S_OK, V::Str("1E+20")},
      {"I4 to text", V::I4(-42), VT_BSTR, S_OK, V::Str("-42")},
      {"text with a decimal point to R8", V::Str(" 3.75 "), VT_R8, S_OK, V::R8(3.75)},
      {"text with a comma is not a number", V::Str("3,75"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {"text to I4", V::Str("+123"), VT_I4, S_OK, V::I4(123)},
      {"text 2.5 to I4", V::Str("2.5"), VT_I4, S_OK, V::I4(2)},
      {"text beyond I4", V::Str("2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
      {"text max UI8", V::Str("18446744073709551615"), VT_UI8, S_OK, [] { V v; v.vt = VT_UI8; v.ullVal = ~0ull; return v; }()},
      {"letters to I4", V::Str("abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"empty text to I4", V::Str(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"text True to BOOL", V::Str("true"), VT_BOOL, S_OK, V::Bool(true)},
      {"text 0 to BOOL", V::Str("0"), VT_BOOL, S_OK, V::Bool(false)},
      {"BOOL to I4", V::Bool(true), VT_I4, S_OK, V::I4(-1)},
      {"BOOL to UI2", V::Bool(true), VT_UI2, S_OK, V::UI2(0xFFFF)},
      {"BOOL to text", V::Bool(true), VT_BSTR, S_OK, V::Str("-1")},
      {"I2 to BOOL", V::I2(7), VT_BOOL, S_OK, V::Bool(true)},
      {"EMPTY to I4", V(), VT_I4, S_OK, V::I4(0)},
      {"EMPTY to text", V(), VT_BSTR, S_OK, V::Str("")},
      {"missing argument to I4", V::Missing(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"I4 to array", V::I4(1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"unknown target type", V::I4(1), 0x0FFF, DISP_E_BADVARTYPE, {}},
  };
  for (const ChangeCase& c : cases) {
    // A new target for each row starts as VT_EMPTY, which is what a failed conversion must leave
    // behind.
    com::Variant out;
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << c.name;
    if (SUCCEEDED(c.hr)) EXPECT_TRUE(SameValue(out, c.expected)) << c.name;
    else EXPECT_EQ(out.vt, VT_EMPTY) << c.name << ": a failed conversion leaves the target alone";
  }
}

TEST(VariantChangeType, IgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  com::Variant out;
  com::Variant text = com::Variant::Str("1.5");
  // Neither the process locale nor the lcid argument may turn the point into something other than
  // a decimal separator. The checks are EXPECT, so a failure still reaches the line that restores
  // the locale.
  EXPECT_EQ(VariantChangeTypeEx(&out, &text, 0x407, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 1.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(VariantChangeType, ByReferenceSourcesAndInPlace) {
  LONG value = 77;
  VARIANT ref;
  VariantInit(&ref);
  // A by-reference variant only points at value and owns nothing, so it needs no clearing.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  com::Variant out;
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(com::View(out.bstrVal), u"77");
  // Converting a variant into itself releases the old content (ASan would see a leak).
  EXPECT_EQ(VariantChangeType(&out, &out, 0, VT_I2), S_OK);
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, 77);
  com::Variant alpha;
  com::Variant truth = com::Variant::Bool(true);
  // Without this flag the same conversion gives "-1", as in the table.
  EXPECT_EQ(VariantChangeType(&alpha, &truth, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(com::View(alpha.bstrVal), u"True");
}

TEST(Variant, CopiesDeepAndClearsWhatItOwns) {
  com::Variant text = com::Variant::Str("abc");
  com::Variant copy(text);
  // Each variant frees its own string, so sharing one pointer would free it twice.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(com::View(copy.bstrVal), u"abc");
  // A plain VARIANT has no destructor, so the invalid type reaches only the calls under test.
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  com::Variant target;
  EXPECT_EQ(VariantCopy(&target, &bad), DISP_E_BADVARTYPE);
  // On a 64-bit target, 8 bytes of type and reserved fields come before a 16-byte union.
  static_assert(sizeof(VARIANT) == 24);
}

TEST(ErrorInfo, BelongsToTheThreadThatSetIt) {
  // The code comes back unchanged, so a method can report and return in one statement.
  EXPECT_EQ(com::ReportError(E_FAIL, "main thread's failure", "Test.Source"), E_FAIL);
  std::string seenByOther = "unset";
  // Starts as S_OK so that S_FALSE must come from the other thread, which finds nothing although
  // the main thread's error is already pending. Both results are read only after join.
  HRESULT otherGet = S_OK;
  std::thread([&] {
    com::ComPtr<IErrorInfo> none;
    otherGet = GetErrorInfo(0, none.Put());
    com::ReportError(E_ABORT, "other thread's failure");
    seenByOther = com::TakeErrorDescription();
  }).join();
  EXPECT_EQ(otherGet, S_FALSE);
  EXPECT_EQ(seenByOther, "other thread's failure");

  com::ComPtr<IErrorInfo> info;
  // The main thread's error is still there after the other thread set and took its own.
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  com::Bstr description, source;
  EXPECT_EQ(info->GetDescription(description.Put()), S_OK);
  EXPECT_EQ(info->GetSource(source.Put()), S_OK);
  EXPECT_EQ(description.Utf8(), "main thread's failure");
  EXPECT_EQ(source.Utf8(), "Test.Source");
  GUID guid{};
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, GUID_NULL);
  // Taking it clears it.
  com::ComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, again.Put()), S_FALSE);
  EXPECT_FALSE(again);

  // One object answers both interfaces.
  com::ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
  com::ComPtr<IErrorInfo> asInfo;
  EXPECT_EQ(create.As(asInfo), S_OK);
  EXPECT_TRUE(com::SameObject(create.Get(), asInfo.Get()));
}

TEST(Apartments, AreCountersPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // A repeated entry returns S_FALSE but still counts, while the refused change of mode does not.
  // Two CoUninitialize calls therefore balance the three attempts.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  std::thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); CoUninitialize(); }).join();
  CoUninitialize();
  CoUninitialize();
  // The other mode is accepted only because the count is back at zero.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
}

TEST(TaskMemory, AllocatesAndFrees) {
  void* p = CoTaskMemAlloc(16);
  ASSERT_TRUE(p);
  // Growing may move the block, so the returned pointer replaces the old one.
  p = CoTaskMemRealloc(p, 64);
  ASSERT_TRUE(p);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}

}  // namespace
