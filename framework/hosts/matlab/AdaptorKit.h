// The common part of the adaptor's device objects: the binding to the engine, handles on the
// engine's property objects, the hardware-information writer, the default buffer operations
// and the stop threads.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "toolbox/interfaces.h"
#include "vcl/Thread.h"

namespace oxadaqm {

// One engine property the device keeps a handle on; by kind it caches the value.
class PropertyHandle {
 public:
  PropertyHandle() = default;
  PropertyHandle(const PropertyHandle&) = delete;
  PropertyHandle& operator=(const PropertyHandle&) = delete;
  virtual ~PropertyHandle() = default;

  IEngineProperty* Property() const { return property_.Get(); }
  LONG UserCode() const { return userCode_; }
  // Takes the engine's value into the cache.
  virtual HRESULT Load(const VARIANT&) { return S_OK; }
  // Whether the engine's value converts to the handle's kind; the cache is left as it is.
  virtual HRESULT Check(const VARIANT&) const { return S_OK; }

 private:
  friend class AdaptorDevice;
  com::ComPtr<IEngineProperty> property_;
  LONG userCode_ = 0;
};

class LongProperty : public PropertyHandle {
 public:
  explicit LongProperty(LONG initial = 0) : value(initial) {}
  HRESULT Load(const VARIANT& v) override;
  HRESULT Check(const VARIANT& v) const override;
  LONG value;
};

class DoubleProperty : public PropertyHandle {
 public:
  explicit DoubleProperty(double initial = 0) : value(initial) {}
  HRESULT Load(const VARIANT& v) override;
  HRESULT Check(const VARIANT& v) const override;
  double value;
};

// A scalar is held as one element.
class ArrayProperty : public PropertyHandle {
 public:
  HRESULT Load(const VARIANT& v) override;
  HRESULT Check(const VARIANT& v) const override;
  std::vector<double> values;
};

// Writes members of a hardware-information container; arrays are safe arrays of the element's
// own type, and tables are filled column by column.
class HwInfoWriter {
 public:
  explicit HwInfoWriter(IPropContainer* container) : container_(container) {}
  HRESULT Put(std::string_view name, const VARIANT& value) const;
  HRESULT Put(std::string_view name, std::string_view text) const;
  HRESULT Put(std::string_view name, double value) const;
  HRESULT Put(std::string_view name, LONG value) const;
  HRESULT Put(std::string_view name, std::span<const double> values) const;
  HRESULT Put(std::string_view name, std::span<const LONG> values) const;
  HRESULT Put(std::string_view name, std::span<const SHORT> values) const;
  HRESULT Put(std::string_view name, std::span<const std::string> values) const;
  // rows x columns texts, given row by row.
  HRESULT PutTable(std::string_view name, std::size_t rows, std::size_t columns, std::span<const std::string> cells) const;
  HRESULT PutTable(std::string_view name, std::size_t rows, std::size_t columns, std::span<const double> cells) const;

 private:
  IPropContainer* container_;
};

class AdaptorDevice : public ImwDevice {
 public:
  AdaptorDevice();
  ~AdaptorDevice();

  // Engine, channel list, device container, its "daqhwinfo" child, and the SampleRate handle.
  HRESULT BindEngine(IUnknown* engine);

  // A property the engine defines; with a user code, SetProperty receives the handle's code.
  HRESULT AttachProperty(PropertyHandle& handle, std::string_view name, bool withUserCode = true);
  // A property of the adaptor's own, created in the engine with the handle's value (VT_I4).
  // Without a user code it is only created: SetProperty then receives 0 for it.
  HRESULT CreateProperty(LongProperty& handle, std::string_view name, bool withUserCode = true);
  // A channel property whose SetChannelProperty calls carry `code`.
  HRESULT AttachChannelProperty(std::string_view name, LONG code);
  HRESULT SetValue(LongProperty& handle, LONG value);
  HRESULT SetValue(DoubleProperty& handle, double value);
  // The handle that registered `user` as its code; null for 0 and for codes of no handle.
  PropertyHandle* HandleOf(LONG user) const;

  HwInfoWriter HwInfo() const { return HwInfoWriter(hwInfo_.Get()); }

  // Calls this device's Stop (or `stop`, when given) on a thread of its own, holding a
  // reference for it. The device joins every such thread before it goes, but the one that made
  // its last release, which ends on its own.
  void StartStopThread(std::function<HRESULT()> stop = {});

  // ImwDevice defaults.
  HRESULT AllocBufferData(BUFFER* buffer) override;
  HRESULT FreeBufferData(BUFFER* buffer) override;
  HRESULT SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) override;
  HRESULT GetStatus(LONGLONG* samples, LONG* running) override;
  HRESULT ChildChange(ULONG change, NESTABLEPROP* channel) override;

 protected:
  com::ComPtr<IDaqEngine> engine_;
  com::ComPtr<IChannelList> channels_;
  com::ComPtr<IPropContainer> container_;
  com::ComPtr<IPropContainer> hwInfo_;
  DoubleProperty sampleRate_{100.0};
  std::atomic<bool> running_{false};
  std::atomic<LONGLONG> scans_{0};
  std::recursive_mutex lock_;

 private:
  HRESULT Register(PropertyHandle& handle);

  // Codes are 1 + the index of the handle here; 0 means "no handle".
  mutable std::mutex tableMutex_;
  std::vector<PropertyHandle*> handles_;

  class KitThread;
  std::mutex stopMutex_;
  std::vector<vcl::ThreadPtr<KitThread>> stopThreads_;
};

}  // namespace oxadaqm
