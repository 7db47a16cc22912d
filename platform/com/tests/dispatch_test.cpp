// Dispatch through IDispatch::Invoke equals the virtual call, and Invoke's own refusals.
#include <functional>
#include <vector>

#include "com/typeinfo.h"
#include "sample_description.h"
#include "sample_fixture.h"

namespace {

using V = com::Variant;

// Compares what Invoke produced with what the direct call produced: type first, then payload. The
// types must match exactly, so a numerically equal result delivered under another type counts as a
// difference.
bool SameResult(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  // Arrays have to be caught before the switch. Their type is a combination such as VT_ARRAY |
  // VT_I2, which matches no case, so the default branch would compare part of two pointers.
  if (a.vt & VT_ARRAY) {
    if (SafeArrayGetDim(a.parray) != SafeArrayGetDim(b.parray)) return false;
    // SafeArray dimensions are numbered from 1, so the loop runs from 1 up to and including the
    // dimension count.
    for (UINT d = 1; d <= SafeArrayGetDim(a.parray); ++d) {
      LONG ua = 0, ub = 0;
      SafeArrayGetUBound(a.parray, d, &ua);
      SafeArrayGetUBound(b.parray, d, &ub);
      if (ua != ub) return false;
    }
    // The byte count comes from the first array alone, which is why dimensions and bounds are
    // compared beforehand. A 2 by 3 matrix of shorts gives 6 * 2 = 12 bytes.
    const std::size_t bytes = com::ElementCount(a.parray) * SafeArrayGetElemsize(a.parray);
    // A raw byte comparison suits elements that are plain values, like the shorts MakeMatrix
    // returns. Elements that are pointers, such as BSTRs, would differ even when their texts are
    // equal.
    return std::memcmp(a.parray->pvData, b.parray->pvData, bytes) == 0;
  }
  switch (a.vt) {
    case VT_BSTR: return com::View(a.bstrVal) == com::View(b.bstrVal);
    case VT_R8: return a.dblVal == b.dblVal;
    // The object pointers share one union slot, so punkVal reads a VT_DISPATCH value as well.
    // Objects are compared by identity, not by content.
    case VT_DISPATCH: case VT_UNKNOWN: return com::SameObject(a.punkVal, b.punkVal);
    // Both types occupy 16 bits. Comparing lVal here would include two bytes that a short result
    // does not define.
    case VT_I2: case VT_BOOL: return a.iVal == b.iVal;
    case VT_EMPTY: return true;
    default: return a.lVal == b.lVal;
  }
}

// Builds a one-dimensional array. For VT_BSTR each number becomes decimal text, so {1, 2} yields
// "1" and "2"; for other types the address of a LONG is passed on, so the element type must have
// the layout of a LONG, as VT_I4 has.
V ArrayOf(VARTYPE vt, std::vector<LONG> values) {
  com::SafeArray a(vt, {static_cast<ULONG>(values.size())});
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    if (vt == VT_BSTR) {
      com::Bstr text(std::to_string(values[static_cast<std::size_t>(i)]));
      // A BSTR element is passed as the string pointer itself, not as its address.
      // SafeArrayPutElement stores its own copy, so the temporary may go at the end of the
      // iteration.
      SafeArrayPutElement(a.Get(), &i, text.Get());
    } else {
      SafeArrayPutElement(a.Get(), &i, &values[static_cast<std::size_t>(i)]);
    }
  }
  return V::Array(a.Detach(), vt);
}

// One comparison: the arguments handed to Invoke, and a lambda that makes the same call directly
// on the interface.
struct Row {
  // The text up to the first space must be a real method name, because the loop looks it up.
  // "Scale with a bad factor" calls Scale; the rest only labels the trace.
  const char* name;
  std::vector<V> args;  // in declaration order
  // The lambda sets the type of the result itself, since the method fills only the raw union
  // member it is given a pointer to.
  std::function<HRESULT(ISample*, V& result)> call;
};

using Dispatch = sample::ServerTest;

// Expected values are not written down here. Each row runs first as a direct call and then through
// Invoke on the same object, and the first run is the measure for the second.
TEST_F(Dispatch, EqualsTheVirtualCall) {
  com::ComPtr<ISample> s = Create();
  com::ComPtr<ISample> other = Create();
  ASSERT_TRUE(s && other);
  V self = V::Dispatch(s.Get());
  V otherArg = V::Dispatch(other.Get());
  V i32 = ArrayOf(VT_I4, {1, 2, 3, -10});
  V texts = ArrayOf(VT_BSTR, {1, 2});
  LONG remainder = 0;
  // An out parameter travels as a variant holding an address, so the variable it points to must
  // outlive the loop. Only the quotient is compared in this test; the lambdas write the remainder
  // to a local of their own.
  V remainderRef;
  remainderRef.vt = VT_BYREF | VT_I4;
  remainderRef.plVal = &remainder;

  // Several lambdas capture the arrays and the second object by reference, so those must stay
  // alive until the loop ends. Where the variant types differ from the parameter types, the row
  // checks conversion: "40" and a short 2 go to Invoke while the direct call gets 40 and 2.
  const Row rows[] = {
      {"Add", {V::I4(2), V::I4(3)}, [](ISample* t, V& r) { r.vt = VT_I4; return t->Add(2, 3, &r.lVal); }},
      {"Add coerces text and shorts", {V::Str("40"), V::I2(2)}, [](ISample* t, V& r) { r.vt = VT_I4; return t->Add(40, 2, &r.lVal); }},
      {"Scale without the optional factor", {V::R8(1.5)},
       [](ISample* t, V& r) { V missing = V::Missing(); r.vt = VT_R8; return t->Scale(1.5, &missing, &r.dblVal); }},
      {"Scale with a factor", {V::R8(1.5), V::I4(4)},
       [](ISample* t, V& r) { V f = V::I4(4); r.vt = VT_R8; return t->Scale(1.5, &f, &r.dblVal); }},
      {"Scale with a bad factor", {V::R8(1.5), V::Str("abc")},
       [](ISample* t, V& r) { V f = V::Str("abc"); r.vt = VT_R8; return t->Scale(1.5, &f, &r.dblVal); }},
      {"Greet", {V::Str("Zo\xC3\xAB")},
       [](ISample* t, V& r) { com::Bstr n("Zo\xC3\xAB"); r.vt = VT_BSTR; return t->Greet(n.Get(), &r.bstrVal); }},
      {"Fail", {V::I4(static_cast<LONG>(0x80040009))}, [](ISample* t, V&) { return t->Fail(static_cast<LONG>(0x80040009)); }},
      {"Fail with success", {V::I4(0)}, [](ISample* t, V&) { return t->Fail(0); }},
      {"MakeMatrix", {V::I4(2), V::I4(3)},
       [](ISample* t, V& r) { r.vt = VT_ARRAY | VT_I2; return t->MakeMatrix(2, 3, &r.parray); }},
      {"MakeMatrix refused", {V::I4(0), V::I4(3)},
       [](ISample* t, V& r) { r.vt = VT_ARRAY | VT_I2; return t->MakeMatrix(0, 3, &r.parray); }},
      {"Sum of longs", {i32}, [&](ISample* t, V& r) { r.vt = VT_R8; return t->Sum(&i32.parray, &r.dblVal); }},
      {"Sum of texts refused by the method", {texts},
       [&](ISample* t, V& r) { r.vt = VT_R8; return t->Sum(&texts.parray, &r.dblVal); }},
      {"Self", {}, [](ISample* t, V& r) { r.vt = VT_DISPATCH; ISample* p = nullptr; HRESULT hr = t->Self(&p); r.pdispVal = p; return hr; }},
      {"Negate", {V::Bool(true)}, [](ISample* t, V& r) { r.vt = VT_BOOL; return t->Negate(VARIANT_TRUE, &r.boolVal); }},
      {"Negate from a number", {V::I4(0)}, [](ISample* t, V& r) { r.vt = VT_BOOL; return t->Negate(VARIANT_FALSE, &r.boolVal); }},
      {"Mode", {V::I4(SampleModeFast)}, [](ISample* t, V& r) { r.vt = VT_I4; return t->Mode(SampleModeFast, &r.lVal); }},
      {"Mode out of range", {V::I4(7)}, [](ISample* t, V& r) { r.vt = VT_I4; return t->Mode(static_cast<SampleMode>(7), &r.lVal); }},
      {"Twice", {otherArg, V::I4(21)},
       [&](ISample* t, V& r) { r.vt = VT_I4; return t->Twice(other.Get(), 21, &r.lVal); }},
      {"Twice with nothing", {V(), V::I4(21)}, [](ISample* t, V& r) { r.vt = VT_I4; return t->Twice(nullptr, 21, &r.lVal); }},
      {"Divide", {V::I4(-17), V::I4(5), remainderRef},
       [](ISample* t, V& r) { LONG rem = 0; r.vt = VT_I4; return t->Divide(-17, 5, &rem, &r.lVal); }},
      {"Divide by zero", {V::I4(1), V::I4(0), remainderRef},
       [](ISample* t, V& r) { LONG rem = 0; r.vt = VT_I4; return t->Divide(1, 0, &rem, &r.lVal); }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    V expected;
    const HRESULT hr = row.call(s.Get(), expected);
    // Taken before Invoke runs, so that the text belongs to the direct call and the later check
    // for empty error information is not disturbed by it.
    const std::string expectedText = com::TakeErrorDescription();
    // The lambda set a type before calling, so after a failure the variant would claim a value
    // that was never produced.
    if (FAILED(hr)) expected.Clear();

    // DISPPARAMS lists arguments last first, so Add(2, 3) is passed as {3, 2}. A plain VARIANT has
    // no destructor and releases nothing; the row keeps owning the contents and has to outlive the
    // call.
    std::vector<VARIANT> reversed(row.args.rbegin(), row.args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    com::ComPtr<IDispatch> d;
    ASSERT_EQ(s.As(d), S_OK);
    // Without a space, find returns npos and substr takes the whole name, so "Add" stays "Add".
    const std::string method = std::string(row.name).substr(0, std::string(row.name).find(' '));
    DISPID id = DISPID_UNKNOWN;
    std::u16string name = com::Utf8ToUtf16(method);
    LPOLESTR names[] = {name.data()};
    ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    V result;
    EXCEPINFO excep{};
    // No argument index here reaches 99, so finding it unchanged afterwards shows that Invoke did
    // not write to it.
    UINT argErr = 99;
    const HRESULT dhr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &excep, &argErr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(dhr, S_OK);
      EXPECT_TRUE(SameResult(result, expected)) << "vt " << result.vt << " vs " << expected.vt;
      EXPECT_EQ(com::TakeErrorDescription(), "") << "a success leaves no error information";
    } else {
      // A failure inside the method is reported in two layers: Invoke returns DISP_E_EXCEPTION,
      // while scode carries the HRESULT that the direct call returned.
      EXPECT_EQ(dhr, DISP_E_EXCEPTION);
      EXPECT_EQ(excep.scode, hr);
      EXPECT_EQ(com::ToUtf8(excep.bstrDescription), expectedText);
      EXPECT_EQ(result.vt, VT_EMPTY);
      EXPECT_EQ(argErr, 99u) << "no argument was at fault";
      // The caller owns the strings in EXCEPINFO. SysFreeString accepts null, so fields that were
      // not filled need no test.
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrHelpFile);
    }
  }
}

TEST_F(Dispatch, FindsNamesWithoutRegardToCase) {
  com::ComPtr<ISample> s = Create();
  std::u16string method = u"mAKEmATRIX", p1 = u"COLUMNS", p2 = u"nothing";
  LPOLESTR names[] = {method.data(), p1.data(), p2.data()};
  DISPID ids[3] = {};
  // The first name is the method and the following ones are its parameters. COLUMNS gets 1 because
  // parameters are numbered from 0 in declaration order.
  EXPECT_EQ(s->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60020004);
  EXPECT_EQ(ids[1], 1);
  // One unknown parameter name fails the whole lookup, and the slot of that name is set to
  // DISPID_UNKNOWN.
  EXPECT_EQ(s->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  std::u16string unknown = u"Subtract";
  LPOLESTR bad[] = {unknown.data()};
  EXPECT_EQ(s->GetIDsOfNames(IID_NULL, bad, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // The name is unknown as well, so getting the interface error shows that the reserved IID is
  // checked before any name.
  EXPECT_EQ(s->GetIDsOfNames(ISample::iid, bad, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNINTERFACE);
  // The type information of the registered library, which names the same method.
  UINT count = 9;
  EXPECT_EQ(s->GetTypeInfoCount(&count), S_OK);
  // The count started at 9, so the 1 must have been written by the call. It also makes 0 the only
  // valid index, which is why index 1 is refused below.
  EXPECT_EQ(count, 1u);
  com::ComPtr<ITypeInfo> info;
  EXPECT_EQ(s->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
  ASSERT_EQ(s->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()), S_OK);
  MEMBERID member = MEMBERID_NIL;
  EXPECT_EQ(info->GetIDsOfNames(names, 1, &member), S_OK);
  EXPECT_EQ(member, 0x60020004);
}

TEST_F(Dispatch, RefusesCallsItCannotMake) {
  com::ComPtr<ISample> s = Create();
  const DISPID add = kSampleDesc.DispidOf(0);
  struct Case {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<V> reversed;  // as DISPPARAMS holds them
    HRESULT hr;
    // An index into the reversed array, not a parameter number. For Add with "x" as its first
    // argument the array is {2, "x"}, so the fault is at 1.
    UINT argErr;  // 99: untouched
  };
  // Wrong counts, unknown members and property puts are refused without blaming an argument, so
  // they leave 99. The value 3e10 is a valid number but above the largest LONG, 2147483647, hence
  // overflow rather than mismatch. The property get row succeeds: that flag is accepted for a
  // method.
  const Case cases[] = {
      {"too few", add, DISPATCH_METHOD, {V::I4(1)}, DISP_E_BADPARAMCOUNT, 99},
      {"too many", add, DISPATCH_METHOD, {V::I4(1), V::I4(2), V::I4(3)}, DISP_E_BADPARAMCOUNT, 99},
      {"text that is no number", add, DISPATCH_METHOD, {V::I4(2), V::Str("x")}, DISP_E_TYPEMISMATCH, 1},
      {"second argument", add, DISPATCH_METHOD, {V::Str("x"), V::I4(2)}, DISP_E_TYPEMISMATCH, 0},
      {"beyond long", add, DISPATCH_METHOD, {V::I4(2), V::R8(3e10)}, DISP_E_OVERFLOW, 1},
      {"required argument marked missing", add, DISPATCH_METHOD, {V::I4(2), V::Missing()}, DISP_E_PARAMNOTFOUND, 1},
      {"no array for an array", kSampleDesc.DispidOf(5), DISPATCH_METHOD, {V::I4(2)}, DISP_E_TYPEMISMATCH, 0},
      {"no object for an object", kSampleDesc.DispidOf(11), DISPATCH_METHOD, {V::I4(1), V::I4(2)}, DISP_E_TYPEMISMATCH, 1},
      {"unknown identifier", 0x60020099, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 99},
      {"property put", add, DISPATCH_PROPERTYPUT, {V::I4(1), V::I4(2)}, DISP_E_MEMBERNOTFOUND, 99},
      {"property get", add, DISPATCH_PROPERTYGET, {V::I4(1), V::I4(2)}, S_OK, 99},
  };
  for (const Case& c : cases) {
    std::vector<VARIANT> args(c.reversed.begin(), c.reversed.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    V result;
    UINT argErr = 99;
    EXPECT_EQ(s->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, nullptr, &argErr), c.hr) << c.name;
    EXPECT_EQ(argErr, c.argErr) << c.name;
  }
  V a = V::I4(1), b = V::I4(2);
  VARIANT args[] = {b, a};
  DISPID named[] = {0};
  // Two arguments, one of them named. The count and types would suit Add, so the refusal is due to
  // the named argument alone.
  DISPPARAMS withNames{args, named, 2, 1};
  EXPECT_EQ(s->Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &withNames, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
  DISPPARAMS plain{args, nullptr, 2, 0};
  EXPECT_EQ(s->Invoke(add, ISample::iid, 0, DISPATCH_METHOD, &plain, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(s->Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &plain, nullptr, nullptr, nullptr), S_OK) << "no result wanted";
}

TEST_F(Dispatch, WritesOutArgumentsThroughTheirReferences) {
  com::ComPtr<ISample> s = Create();
  const DISPID divide = kSampleDesc.DispidOf(10);
  LONG remainder = -1;
  VARIANT byLong;
  VariantInit(&byLong);
  byLong.vt = VT_BYREF | VT_I4;
  byLong.plVal = &remainder;
  V a = V::I4(17), b = V::I4(5);
  // Reversed order again: this is Divide(17, 5, remainder), and 17 = 3 * 5 + 2 gives the quotient
  // 3 and the remainder 2.
  VARIANT args[] = {byLong, b, a};
  DISPPARAMS params{args, nullptr, 3, 0};
  V result;
  ASSERT_EQ(s->Invoke(divide, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 3);
  EXPECT_EQ(remainder, 2);

  V holder = V::Str("replaced");  // the old content is released (ASan would see a leak)
  VARIANT byVariant;
  VariantInit(&byVariant);
  // A reference to a whole variant lets the callee choose the type, so the holder changes from a
  // string to VT_I4.
  byVariant.vt = VT_BYREF | VT_VARIANT;
  byVariant.pvarVal = &holder;
  // The parameter block points at this array, so replacing the slot is enough for the next call to
  // see it.
  args[0] = byVariant;
  ASSERT_EQ(s->Invoke(divide, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(holder.vt, VT_I4);
  EXPECT_EQ(holder.lVal, 2);

  SHORT wrong = 0;
  VARIANT byShort;
  VariantInit(&byShort);
  byShort.vt = VT_BYREF | VT_I2;
  byShort.piVal = &wrong;
  args[0] = byShort;
  UINT argErr = 99;
  // A reference to a short has no room for a LONG remainder, so the call is refused. The index is
  // 0 because the last declared parameter comes first in the array.
  EXPECT_EQ(s->Invoke(divide, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
}

TEST_F(Dispatch, WithoutExceptionInfoReturnsTheMethodsResult) {
  com::ComPtr<ISample> s = Create();
  V code = V::I4(static_cast<LONG>(0x80040016));
  // With no EXCEPINFO to fill, the caller gets the method's own HRESULT instead of
  // DISP_E_EXCEPTION, and the description stays available as error information.
  EXPECT_EQ(com::InvokeByName(s.Get(), u"fail", {code}, nullptr), static_cast<HRESULT>(0x80040016));
  // The code appears as a signed decimal, so 0x80040016 reads as -2147221482.
  EXPECT_EQ(com::TakeErrorDescription(), "Sample failure " + std::to_string(static_cast<LONG>(0x80040016)));
  // Error information from an earlier failure does not describe a later one.
  com::ReportError(E_FAIL, "stale");
  LONG remainder = 0;
  VARIANT remainderRef;
  VariantInit(&remainderRef);
  remainderRef.vt = VT_BYREF | VT_I4;
  remainderRef.plVal = &remainder;
  EXCEPINFO excep{};
  V dummy;
  EXPECT_EQ(com::InvokeByName(s.Get(), u"Divide", {V::I4(1), V::I4(0), remainderRef}, &dummy, &excep),
            DISP_E_EXCEPTION);
  EXPECT_EQ(com::ToUtf8(excep.bstrDescription), "Cannot divide");
  EXPECT_EQ(com::ToUtf8(excep.bstrSource), "ComTest.Sample");
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  // The strings were just freed; clearing the structure keeps their old pointers from being read
  // or freed again after the next call.
  excep = {};
  EXPECT_EQ(com::InvokeByName(s.Get(), u"Mode", {V::I4(9)}, &dummy, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(com::ToUtf8(excep.bstrDescription), "Unknown mode");
  // A null BSTR and an empty one mean the same, so both pass. What must not appear is the source
  // of the previous failure.
  EXPECT_EQ(excep.bstrSource == nullptr || com::View(excep.bstrSource).empty(), true);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
}

}  // namespace
