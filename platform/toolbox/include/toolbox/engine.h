// An engine of our own that plays the toolbox's part towards an adaptor: it creates adaptors by
// program identifier or class identity, reads their hardware information, and gives each opened
// device an engine object with its property container, channel list, buffer pool, event log and
// a clock that only moves when told.
#pragma once

#include <condition_variable>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "toolbox/interfaces.h"

#include "toolbox/export.h"

namespace toolbox {

TOOLBOX_API HRESULT CreateAdaptor(std::string_view progId, com::ComPtr<ImwAdaptor>& out);
TOOLBOX_API HRESULT CreateAdaptor(REFCLSID clsid, com::ComPtr<ImwAdaptor>& out);

struct Member {
  std::string name;
  com::Variant value;
};

// A property container of this engine, empty.
TOOLBOX_API HRESULT NewContainer(com::ComPtr<IPropContainer>& out);
// The members put into one of this engine's containers, in the order first put.
TOOLBOX_API HRESULT ReadMembers(IPropContainer* container, std::vector<Member>& out);
// The adaptor's answer to AdaptorInfo, as its members.
TOOLBOX_API HRESULT ReadAdaptorInfo(ImwAdaptor* adaptor, std::vector<Member>& out);

struct Event {
  LONG code;
  double time;
  LONGLONG sample;
  std::string text;
};

struct ReturnedBuffer {
  LONGLONG startPoint;
  LONG validPoints;
  DWORD flags;
};

struct EngineState;

// The engine side of one device object.
class TOOLBOX_API DeviceEngine {
 public:
  DeviceEngine();
  ~DeviceEngine();
  DeviceEngine(const DeviceEngine&) = delete;
  DeviceEngine& operator=(const DeviceEngine&) = delete;

  // What OpenDevice receives as the engine.
  IUnknown* Object() const;
  IPropContainer* Device() const;
  IPropContainer* HwInfo() const;
  IChannelList* Channels() const;

  // Defines a property of the device (or a channel property) before the adaptor opens it.
  HRESULT DefineProperty(std::string name, const VARIANT& initial);
  HRESULT DefineChannelProperty(std::string name, const VARIANT& initial);

  // OpenDevice with these parameters and the subsystem's interface; the device is kept.
  HRESULT Open(ImwAdaptor* adaptor, REFIID subsystem, std::vector<com::Variant> params);
  ImwDevice* OpenedDevice() const { return device_.Get(); }
  // A device bound to this engine by other means than an adaptor (the tests of a kit).
  void UseDevice(ImwDevice* device) { device_ = com::ComPtr<ImwDevice>(device); }

  // As the toolbox does on `set`: stores the value, then tells the device with its user code.
  HRESULT Set(std::string_view name, const VARIANT& value);
  // Adds a channel with its record, as `addchannel` does: ChildChange(ADD_CHILD).
  HRESULT AddChannel(LONG type, LONG hwChan, std::string name = {});
  // Adds a digital line as `addline` does: the device is asked for the port's direction first (a
  // refusal refuses the line), then the line gets its record and its properties Port, HwLine,
  // Direction ("In" or "Out") and LineName, then ChildChange(ADD_CHILD). Direction 0 is input.
  HRESULT AddLine(LONG port, LONG hwLine, LONG direction, std::string name = {});
  // As `putvalue` on lines (channel indices from 0, a value per line, non-zero for 1): one
  // WriteValues with each port the lines are on, in the order first met, with the bits of its
  // lines as data and as mask.
  HRESULT PutLineValues(std::span<const LONG> lines, std::span<const ULONG> values);
  // As `getvalue`: one ReadValues of the lines' ports, then each line's bit.
  HRESULT GetLineValues(std::span<const LONG> lines, std::vector<ULONG>& values);

  // Buffers: the pool is allocated through the device's AllocBufferData.
  void SetBufferingConfig(LONG scansPerBuffer, LONG buffers);
  HRESULT AllocateBuffers(LONG bytesPerBuffer);
  void FreeBuffers();
  void RecycleReturnedBuffers(bool recycle);
  std::vector<ReturnedBuffer> Returned() const;

  void SetTime(double seconds);
  std::vector<Event> Events() const;
  std::vector<std::string> Warnings() const;

  // Closes the device: the engine's reference goes first, as the toolbox releases it.
  void Close();

 private:
  std::shared_ptr<EngineState> state_;  // shared with the engine object, which may outlive this
  com::ComPtr<IUnknown> object_;
  com::ComPtr<IChannelList> channels_;
  com::ComPtr<ImwDevice> device_;
};

}  // namespace toolbox
