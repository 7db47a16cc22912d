// The shell every flat function runs in: the handle is tested against the live objects and the
// class the function needs, outputs and texts are tested for NULL, and no exception leaves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaObject.h>

#include "OxaLiveObjects.h"

namespace OxaDaq::Flat {

// The object behind a handle when it is a live object of class T (or derived from it). An object
// of class T itself, the usual case, is known by its type's address alone, without the walk of
// the class tree a cast takes.
template <typename T>
T* Live(OxaDaqHandle handle) {
  COxaObject* object = FindLiveObject(handle);
  if (object == nullptr) return nullptr;
  if (&typeid(*object) == &typeid(T)) return static_cast<T*>(object);
  return dynamic_cast<T*>(object);
}

// What callers get as a handle: always the address of the object's COxaObject part, the address
// the live-object set knows.
inline OxaDaqHandle HandleOf(COxaObject* object) { return object; }

// Runs `work` and turns whatever it throws into a result code.
template <typename Work>
int32_t Guard(Work&& work) noexcept {
  try {
    work();
    return OXADAQ_SUCCESS;
  } catch (const COxaException& e) {
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return OXADAQ_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return OXADAQ_ERR_UNKNOWN;
  }
}

// `work(object)` on the live T behind `handle`.
template <typename T, typename Work>
int32_t With(OxaDaqHandle handle, Work&& work) noexcept {
  T* object = Live<T>(handle);
  if (object == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  return Guard([&] { work(*object); });
}

// Stores `read(object)` through `out`, which is written only on success.
template <typename T, typename Out, typename Read>
int32_t Get(OxaDaqHandle handle, Out* out, Read&& read) noexcept {
  T* object = Live<T>(handle);
  if (object == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (out == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Guard([&] { *out = static_cast<Out>(read(*object)); });
}

// Text out by length, into at most *length bytes of `buffer`.
inline void CopyByLength(const std::string& text, char* buffer, uint32_t* length) {
  const std::size_t size = std::min<std::size_t>(text.size(), UINT32_MAX);
  if (buffer == nullptr) {
    *length = static_cast<uint32_t>(size);
    return;
  }
  const std::size_t room = *length;
  const std::size_t copied = std::min(size, room);
  std::memcpy(buffer, text.data(), copied);
  if (copied < room) std::memset(buffer + copied, 0, room - copied);
  *length = static_cast<uint32_t>(copied);
}

template <typename T, typename Read>
int32_t GetText(OxaDaqHandle handle, char* buffer, uint32_t* length, Read&& read) noexcept {
  T* object = Live<T>(handle);
  if (object == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (length == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Guard([&] { CopyByLength(read(*object), buffer, length); });
}

template <typename T, typename Write>
int32_t SetText(OxaDaqHandle handle, const char* text, Write&& write) noexcept {
  T* object = Live<T>(handle);
  if (object == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (text == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Guard([&] { write(*object, std::string(text)); });
}

}  // namespace OxaDaq::Flat

// A getter and a setter of one property: OXADAQ_FLAT_PROPERTY(Class, Get..., Set..., Type of the
// flat value, class getter, class setter, class value type).
#define OXADAQ_FLAT_GETTER(Class, getName, Type, getter)                                              \
  int32_t getName(OxaDaqHandle handle, Type* value) {                                                   \
    return ::OxaDaq::Flat::Get<Class>(handle, value, [](Class& object) { return object.getter(); }); \
  }
#define OXADAQ_FLAT_SETTER(Class, setName, Type, setter, ValueType)                        \
  int32_t setName(OxaDaqHandle handle, Type value) {                                         \
    return ::OxaDaq::Flat::With<Class>(handle, [&](Class& object) {                          \
      object.setter(static_cast<ValueType>(value));                                          \
    });                                                                                       \
  }
#define OXADAQ_FLAT_PROPERTY(Class, getName, setName, Type, getter, setter, ValueType) \
  OXADAQ_FLAT_GETTER(Class, getName, Type, getter)                                      \
  OXADAQ_FLAT_SETTER(Class, setName, Type, setter, ValueType)
