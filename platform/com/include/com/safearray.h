// An owning safe array, and a guard over its data access.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "com/api.h"

namespace com {

// SafeArrayCreate without zeroing the data of plain elements (numbers, dates, flags), for an
// array whose every element is written before anyone reads it: clearing a large read's array
// costs about as much as filling it. Elements that own something still start empty.
[[nodiscard]] COM_API SAFEARRAY* CreateArrayForOverwrite(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds);

class SafeArray {
 public:
  SafeArray() = default;
  // Lower bound 0 in every dimension; counts first dimension first. Null when the sizes are
  // refused or memory runs out (check with operator bool).
  SafeArray(VARTYPE vt, std::initializer_list<ULONG> counts) : psa_(Create(SafeArrayCreate, vt, counts)) {}
  // The same, its plain elements left for the caller to write (see CreateArrayForOverwrite).
  static SafeArray ForOverwrite(VARTYPE vt, std::initializer_list<ULONG> counts) {
    return Attach(Create(CreateArrayForOverwrite, vt, counts));
  }
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  SafeArray(SafeArray&& other) noexcept : psa_(std::exchange(other.psa_, nullptr)) {}
  SafeArray& operator=(SafeArray&& other) noexcept {
    if (this != &other) {
      Reset();
      psa_ = std::exchange(other.psa_, nullptr);
    }
    return *this;
  }
  ~SafeArray() { Reset(); }

  static SafeArray Attach(SAFEARRAY* psa) {
    SafeArray out;
    out.psa_ = psa;
    return out;
  }
  [[nodiscard]] SAFEARRAY* Detach() { return std::exchange(psa_, nullptr); }
  SAFEARRAY** Put() {
    Reset();
    return &psa_;
  }
  void Reset() {
    if (SAFEARRAY* p = std::exchange(psa_, nullptr)) (void)SafeArrayDestroy(p);
  }
  SAFEARRAY* Get() const { return psa_; }
  explicit operator bool() const { return psa_ != nullptr; }

 private:
  static SAFEARRAY* Create(SAFEARRAY* (*create)(VARTYPE, UINT, const SAFEARRAYBOUND*), VARTYPE vt,
                           std::initializer_list<ULONG> counts) {
    // On the stack: an array is made per read, and more dimensions than this are refused anyway.
    constexpr std::size_t kMost = 64;
    SAFEARRAYBOUND bounds[kMost];
    std::size_t n = 0;
    for (ULONG c : counts)
      if (n < kMost) bounds[n++] = {c, 0};
    return create(vt, static_cast<UINT>(counts.size()), counts.size() <= kMost ? bounds : nullptr);
  }

  SAFEARRAY* psa_ = nullptr;
};

// Holds SafeArrayAccessData for its lifetime; data() is null when access was refused.
template <class T>
class SafeArrayData {
 public:
  explicit SafeArrayData(SAFEARRAY* psa) : psa_(psa) {
    void* p = nullptr;
    hr_ = SafeArrayAccessData(psa, &p);
    if (SUCCEEDED(hr_)) data_ = static_cast<T*>(p);
  }
  SafeArrayData(const SafeArrayData&) = delete;
  SafeArrayData& operator=(const SafeArrayData&) = delete;
  ~SafeArrayData() {
    if (data_) (void)SafeArrayUnaccessData(psa_);
  }
  HRESULT status() const { return hr_; }
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  SAFEARRAY* psa_;
  T* data_ = nullptr;
  HRESULT hr_;
};

// Elements of the whole array (the product of all dimensions' counts).
[[nodiscard]] COM_API std::size_t ElementCount(SAFEARRAY* psa);

}  // namespace com
