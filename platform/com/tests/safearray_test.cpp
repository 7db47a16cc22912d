// Safe arrays: memory order, bounds, locks, element ownership and checked sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/com.h"

namespace {

// Exercises the safe array functions, calling the raw SafeArray API and the com:: wrappers on the
// same descriptors. The tests build an array, act on it, then check return codes, descriptor
// fields and the raw memory behind pvData. In the API, dimensions count from 1 and index lists
// follow the order of the bounds given at creation, while rgsabound holds the bounds in reverse. A
// descriptor held as a plain pointer has to be ended with SafeArrayDestroy, whereas com::SafeArray
// owns the one it holds.
TEST(SafeArray, FirstIndexRunsFastestInMemory) {
  // 3 rows x 4 columns: element (r, c) sits at r + c * 3.
  com::SafeArray a(VT_I4, {3, 4});
  ASSERT_TRUE(a);
  for (LONG c = 0; c < 4; ++c)
    for (LONG r = 0; r < 3; ++r) {
      const LONG at[] = {r, c};
      // With fewer than ten columns, r * 10 + c differs for each cell. Cell (2, 3) holds 23 and
      // must turn up at 2 + 3 * 3 = 11, the last of the twelve elements.
      LONG v = r * 10 + c;
      ASSERT_EQ(SafeArrayPutElement(a.Get(), at, &v), S_OK);
    }
  {
    com::SafeArrayData<LONG> data(a.Get());
    ASSERT_TRUE(data.data());
    for (LONG c = 0; c < 4; ++c)
      for (LONG r = 0; r < 3; ++r) EXPECT_EQ(data[static_cast<std::size_t>(r + c * 3)], r * 10 + c);
  }
  // The descriptor keeps the bounds last dimension first, as on Windows.
  EXPECT_EQ(a.Get()->cDims, 2);
  EXPECT_EQ(a.Get()->rgsabound[0].cElements, 4u);
  EXPECT_EQ(a.Get()->rgsabound[1].cElements, 3u);
  // Starts at -1, which is no right answer, so a call that leaves it untouched shows. Upper bounds
  // are inclusive: three rows counted from 0 end at 2, four columns at 3.
  LONG bound = -1;
  EXPECT_EQ(SafeArrayGetUBound(a.Get(), 1, &bound), S_OK);
  EXPECT_EQ(bound, 2);
  EXPECT_EQ(SafeArrayGetUBound(a.Get(), 2, &bound), S_OK);
  EXPECT_EQ(bound, 3);
  // The array has two dimensions, so asking for the third must be refused.
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 3, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetDim(a.Get()), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(a.Get()), 4u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(a.Get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  EXPECT_EQ(com::ElementCount(a.Get()), 12u);
}

// The data shares the descriptor's block: every shape gets all of its bytes on a cache line,
// zeroed (for an array made for overwriting, zeroed where its elements own something), and data a
// caller put in its place is still the caller's to have freed.
TEST(SafeArray, DataOfEveryShapeIsWholeAndOnACacheLineAndZeroedWhereItMustBe) {
  // Bounds are pairs of element count and lower bound, listed first dimension first.
  struct Shape {
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;
  };
  // The shapes cover an empty array, sizes that are no multiple of a cache line, lower bounds
  // other than 0, element types that own something, and 64 dimensions. In that last one the bounds
  // alone take 64 * 8 = 512 bytes of the block, ahead of a single 4-byte element.
  const Shape shapes[] = {
      {VT_UI1, {{0, 0}}},         {VT_UI1, {{1, 0}}},       {VT_I2, {{7, 0}}},
      {VT_I2, {{1024, 0}, {4, 0}}}, {VT_R8, {{3, 1}, {5, -2}, {2, 0}}}, {VT_VARIANT, {{9, 0}}},
      {VT_BSTR, {{5, 0}, {3, 0}}}, {VT_UNKNOWN, {{6, 0}}},
      {VT_I4, std::vector<SAFEARRAYBOUND>(64, SAFEARRAYBOUND{1, 0})},
  };
  for (const bool overwrite : {false, true}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << (overwrite ? "for overwriting, " : "") << "type " << shape.vt << ", "
                                      << shape.bounds.size() << " dimensions");
      const auto dims = static_cast<UINT>(shape.bounds.size());
      SAFEARRAY* a = overwrite ? com::CreateArrayForOverwrite(shape.vt, dims, shape.bounds.data())
                               : SafeArrayCreate(shape.vt, dims, shape.bounds.data());
      ASSERT_NE(a, nullptr);
      // This holds for the empty shape too: no elements still means a usable, aligned data
      // pointer.
      ASSERT_NE(a->pvData, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->pvData) % 64, 0u);
      VARTYPE vt = VT_EMPTY;
      EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
      EXPECT_EQ(vt, shape.vt);
      ASSERT_EQ(SafeArrayGetDim(a), dims);
      // The API counts dimensions from 1, so d + 1 goes with bounds[d]. The VT_R8 shape must give
      // back 1, -2 and 0 in that order, although the descriptor stores them reversed.
      for (UINT d = 0; d < dims; ++d) {
        LONG lower = 0;
        EXPECT_EQ(SafeArrayGetLBound(a, d + 1, &lower), S_OK);
        EXPECT_EQ(lower, shape.bounds[d].lLbound);
      }
      // For the VT_R8 shape this is 3 * 5 * 2 = 30 elements of 8 bytes, 240 in all. For the empty
      // shape it is 0, and the byte loop and both fills do nothing.
      const std::size_t bytes = com::ElementCount(a) * a->cbElements;
      // Destroying an array releases what elements of these types refer to. Leftover bytes would
      // be taken for pointers, so they must start zeroed even in an array made for overwriting.
      const bool owning = shape.vt == VT_VARIANT || shape.vt == VT_BSTR || shape.vt == VT_UNKNOWN;
      const auto* data = static_cast<unsigned char*>(a->pvData);
      // Plain elements made for overwriting have no promised content, so they are not read before
      // the fill below.
      if (!overwrite || owning) {
        for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
      }
      std::memset(a->pvData, 0x5A, bytes);  // all of it is the array's (the sanitizer build checks)
      if (owning) std::memset(a->pvData, 0, bytes);  // nothing for the destruction to release
      EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    }
  }
  SAFEARRAY* replaced = SafeArrayCreateVector(VT_I4, 0, 4);
  ASSERT_NE(replaced, nullptr);
  // Sixteen bytes hold the four 4-byte elements. The first data area is part of the descriptor's
  // own block, so replacing the pointer leaks nothing.
  replaced->pvData = std::malloc(16);
  EXPECT_EQ(SafeArrayDestroy(replaced), S_OK);  // frees the caller's block, which the leak check sees
}

// Five elements from lower bound -2 give the valid indices -2 to 2. The test tries the nearest
// index outside on both sides, then the last one inside.
TEST(SafeArray, ChecksIndicesAgainstLowerBounds) {
  const SAFEARRAYBOUND bounds[] = {{5, -2}};
  SAFEARRAY* psa = SafeArrayCreate(VT_R8, 1, bounds);
  ASSERT_TRUE(psa);
  double v = 1.5;
  for (LONG i : {-3, 3}) {
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayGetElement(psa, &i, &v), DISP_E_BADINDEX) << i;
  }
  LONG last = 2;
  EXPECT_EQ(SafeArrayPutElement(psa, &last, &v), S_OK);
  double back = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &last, &back), S_OK);
  EXPECT_EQ(back, 1.5);
  // Index 2 lies at offset 2 - (-2) = 4, so the lower bound is subtracted before memory is
  // addressed.
  EXPECT_EQ(static_cast<double*>(psa->pvData)[4], 1.5);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockCountGuardsDestruction) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, 8);
  ASSERT_TRUE(psa);
  void* data = nullptr;
  // Accessing the data takes a lock of its own, so with the explicit one below the count reaches
  // 2.
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(psa->cLocks, 2u);
  // The refusal must leave the array whole, since it is unlocked and destroyed afterwards.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // Both locks are given back by now. One unlock too many has to fail instead of taking the
  // unsigned count below zero.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RefusesSizesBeyondItsLimits) {
  // The product of the counts, 2^64 - 2^33 + 1, still fits in 64 bits, but multiplied by the
  // element size of 8 it does not. The size has to be checked at each multiplication.
  const SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_R8, 2, huge), nullptr);
  const SAFEARRAYBOUND wide[] = {{0x40000000u, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_R8, 1, wide), nullptr);  // 8 GiB of data
  const SAFEARRAYBOUND one[] = {{1, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, one), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, one), nullptr);
  // An empty dimension is an array of no elements.
  const SAFEARRAYBOUND none[] = {{0, 0}, {3, 0}};
  // One count of 0 makes the product 0 * 3 = 0. The result is still a real array that has to be
  // destroyed.
  SAFEARRAY* empty = SafeArrayCreate(VT_I4, 2, none);
  ASSERT_TRUE(empty);
  EXPECT_EQ(com::ElementCount(empty), 0u);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

// Plain elements are copied as one block: every element, the bounds and type, into memory of its own.
TEST(SafeArray, CopiesPlainElementsWholeWithTheirBoundsAndType) {
  struct Case {
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;
  };
  // Among the cases are a negative lower bound, an empty array and a single element whose only
  // index is 7.
  const Case cases[] = {{VT_I2, {{1024, 0}, {4, 0}}}, {VT_R8, {{3, 1}, {5, -2}}}, {VT_UI1, {{0, 0}}}, {VT_I4, {{1, 7}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.vt << ", " << c.bounds.size() << " dimensions");
    const auto dims = static_cast<UINT>(c.bounds.size());
    // Attach takes over the new descriptor, so an early return from a failed ASSERT does not leak
    // it.
    com::SafeArray from = com::SafeArray::Attach(SafeArrayCreate(c.vt, dims, c.bounds.data()));
    ASSERT_TRUE(from);
    const std::size_t bytes = com::ElementCount(from.Get()) * from.Get()->cbElements;
    auto* data = static_cast<unsigned char*>(from.Get()->pvData);
    // The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, the pattern repeats only after 256
    // bytes, so a copy shifted by less than that would differ.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
    SAFEARRAY* made = nullptr;
    ASSERT_EQ(SafeArrayCopy(from.Get(), &made), S_OK);
    com::SafeArray copy = com::SafeArray::Attach(made);
    ASSERT_TRUE(copy);
    // A copy that shared the source's memory would pass the comparison of bytes below, so the
    // pointers are compared as well.
    EXPECT_NE(copy.Get()->pvData, from.Get()->pvData);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(copy.Get(), &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    ASSERT_EQ(SafeArrayGetDim(copy.Get()), dims);
    for (UINT d = 1; d <= dims; ++d) {
      LONG low = 0, high = 0, fromLow = 0, fromHigh = 0;
      EXPECT_EQ(SafeArrayGetLBound(copy.Get(), d, &low), S_OK);
      EXPECT_EQ(SafeArrayGetUBound(copy.Get(), d, &high), S_OK);
      EXPECT_EQ(SafeArrayGetLBound(from.Get(), d, &fromLow), S_OK);
      EXPECT_EQ(SafeArrayGetUBound(from.Get(), d, &fromHigh), S_OK);
      EXPECT_EQ(low, fromLow);
      EXPECT_EQ(high, fromHigh);
    }
    EXPECT_EQ(std::memcmp(copy.Get()->pvData, data, bytes), 0);
  }
}

TEST(SafeArray, OwnsAndCopiesStringAndVariantElements) {
  com::SafeArray names(VT_BSTR, {2, 3});
  ASSERT_TRUE(names);
  for (LONG c = 0; c < 3; ++c)
    for (LONG r = 0; r < 2; ++r) {
      const LONG at[] = {r, c};
      // The two escaped bytes are one character in UTF-8, so the text also goes through conversion
      // beyond ASCII.
      com::Bstr text("cell " + std::to_string(r) + "," + std::to_string(c) + " \xC3\xBC");
      ASSERT_EQ(SafeArrayPutElement(names.Get(), at, text.Get()), S_OK);  // copies the text
    }
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(names.Get(), &copy), S_OK);
  com::SafeArray owned = com::SafeArray::Attach(copy);
  // Element (1, 2) of 2 rows by 3 columns lies at 1 + 2 * 2 = 5, the last place, which is the one
  // compared by pointer below.
  const LONG at[] = {1, 2};
  BSTR text = nullptr;
  ASSERT_EQ(SafeArrayGetElement(owned.Get(), at, &text), S_OK);  // the caller owns the copy
  EXPECT_EQ(com::ToUtf8(text), "cell 1,2 \xC3\xBC");
  SysFreeString(text);
  // Equal text behind different pointers proves that the string was duplicated. With a shared
  // pointer, both arrays would free it.
  EXPECT_NE(static_cast<BSTR*>(owned.Get()->pvData)[5], static_cast<BSTR*>(names.Get()->pvData)[5]);

  com::SafeArray variants(VT_VARIANT, {2});
  com::Variant v = com::Variant::Str("inside");
  const LONG zero = 0;
  ASSERT_EQ(SafeArrayPutElement(variants.Get(), &zero, &v), S_OK);
  // Detach gives the array up to the variant, which leaves it with one owner and one release.
  com::Variant nested = com::Variant::Array(variants.Detach(), VT_VARIANT);
  com::Variant nestedCopy(nested);  // a deep copy through the array
  EXPECT_NE(nestedCopy.parray, nested.parray);
}

}  // namespace
