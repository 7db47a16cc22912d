// An engine of our own that plays the toolbox's part towards an adaptor: it creates adaptors by
// program identifier or class identity, reads their hardware information, and gives each opened
// device an engine object with its property container, channel list, buffer pool, event log and
// a clock that only moves when told.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "com/com.h"
#include "toolbox/interfaces.h"

#include "toolbox/export.h"

namespace toolbox {

TOOLBOX_API HRESULT CreateAdaptor(std::string_view progId, com::ComPtr<ImwAdaptor>& out);
TOOLBOX_API HRESULT CreateAdaptor(REFCLSID clsid, com::ComPtr<ImwAdaptor>& out);

// The toolbox's thread runs a message loop: the steps an adaptor's worker hands to the thread
// that started it run when that thread processes its messages, as the engine does whenever it
// waits. Runs what waits for the calling thread now; how many ran.
TOOLBOX_API int ProcessMessages();
// Processes the calling thread's messages until `done` holds (true) or the time has passed
// (false); `done` is asked after every message and every few milliseconds.
TOOLBOX_API bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// The toolbox's idle loop: processes the calling thread's messages as they come, for that long.
TOOLBOX_API void ProcessMessagesFor(std::chrono::milliseconds length);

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

// Events and returned buffers carry one running number, so a test can tell which came first.
struct Event {
  LONG code;
  double time;
  LONGLONG sample;
  std::string text;
  std::uint64_t order = 0;
};

struct ReturnedBuffer {
  LONGLONG startPoint;
  LONG validPoints;
  DWORD flags;
  std::vector<unsigned char> data;  // a copy of the valid points as the device left them
  std::uint64_t order = 0;
  std::thread::id thread;  // that handed it back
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
  // The properties the toolbox itself gives every object of that subsystem (ImwInput::iid or
  // ImwOutput::iid), with the toolbox's initial values.
  HRESULT DefineStandardProperties(REFIID subsystem);

  // OpenDevice with these parameters and the subsystem's interface; the device is kept.
  HRESULT Open(ImwAdaptor* adaptor, REFIID subsystem, std::vector<com::Variant> params);
  ImwDevice* OpenedDevice() const { return device_.Get(); }
  // A device bound to this engine by other means than an adaptor (the tests of a kit).
  void UseDevice(ImwDevice* device) { device_ = com::ComPtr<ImwDevice>(device); }

  // As the toolbox does on `set`: stores the value, then tells the device with its user code.
  HRESULT Set(std::string_view name, const VARIANT& value);
  // Adds a channel with its record, as `addchannel` does: ChildChange(ADD_CHILD). Analog
  // channels start with the range [-10 10].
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
  // As `set` on a channel: the device is told with the channel property's user code; a range
  // property (InputRange, OutputRange) keeps what the device wrote back in the channel's record.
  HRESULT SetChannelProperty(LONG index, std::string_view name, const VARIANT& value);
  // The record's range of an analog channel; {0, 0} for no such channel.
  std::pair<double, double> ChannelRange(LONG index) const;

  // As `start`: the buffer pool is made (BufferingConfig scans x channels x the device's native
  // sample size), then the device's Start. An input ends after ceil(SamplesPerTrigger / scans
  // per buffer) buffers (that buffer carries kBufferLast), or never when SamplesPerTrigger is
  // not finite. An output hands out what PutData queued and ends with its last point.
  HRESULT Start();
  // As `trigger`: the device's ImwInput or ImwOutput Trigger.
  HRESULT Trigger();
  // As `stop`: the device's Stop. Every call the device begins into the engine after Stop has
  // returned is counted as late (one that came in before, and waits for the engine's lock or is
  // held by the host's act, is not).
  HRESULT Stop();
  int LateCalls() const;
  // From here on every call the device makes into the engine counts as late (true), as after
  // Stop, or none does (false), as after Start: for a host's end or start of a run that the engine
  // does not see (its last release of the device, the device's own Start from inside a call).
  void CountLateCalls(bool late);
  // Output points for the buffers of an output, as `putdata` queues them.
  void PutData(std::span<const std::uint16_t> points);
  // Waits, processing messages, until an event of that code has been reported; false when the
  // time passes first.
  bool WaitForEvent(LONG code, std::chrono::milliseconds timeout) const;
  // Waits, processing messages, until `count` buffers have come back; false when the time passes
  // first.
  bool WaitForBuffers(std::size_t count, std::chrono::milliseconds timeout) const;

  // Buffers: the pool is allocated through the device's AllocBufferData.
  void SetBufferingConfig(LONG scansPerBuffer, LONG buffers);
  HRESULT AllocateBuffers(LONG bytesPerBuffer);
  void FreeBuffers();
  void RecycleReturnedBuffers(bool recycle);
  std::vector<ReturnedBuffer> Returned() const;
  // A host that takes each buffer's points as it comes back, on the returning thread and before
  // the buffer can be taken again, in place of the copy of every buffer that Returned() keeps
  // (its records then carry no data). It runs under the engine's lock and must not call the
  // engine. An empty reader brings the copies back.
  using BufferReader = std::function<void(const ReturnedBuffer& record, std::span<const unsigned char> points)>;
  void ReadReturnedBuffers(BufferReader read);
  // A host that acts where the engine is called: `act` runs on the device's calling thread inside
  // ReturnBuffer (a buffer taken back), TakeBuffer and ReportEvent, once the engine's own
  // bookkeeping is done and its lock let go, as a host's callbacks run. It may call the device
  // (stop it, start it), let go of it, or free the engine's buffers at once after a stop, as a
  // host that closes its engine on seeing the run end does (FreeBuffers, Close). An empty act
  // ends it.
  enum class Seam { ReturnBuffer, TakeBuffer, Event };
  using HostAct = std::function<void(Seam seam)>;
  void ActAtSeams(HostAct act);
  // The wait (ms) the device asked for in each TakeBuffer, in order; this engine never waits.
  std::vector<LONG> TakeWaits() const;

  void SetTime(double seconds);
  std::vector<Event> Events() const;
  std::vector<std::string> Warnings() const;

  // Closes the device: it is stopped (as by Stop, so that a later call counts as late), its
  // buffers go back to it, then the engine's reference goes, as the toolbox releases it.
  void Close();

 private:
  std::shared_ptr<EngineState> state_;  // shared with the engine object, which may outlive this
  com::ComPtr<IUnknown> object_;
  com::ComPtr<IChannelList> channels_;
  com::ComPtr<ImwDevice> device_;
};

}  // namespace toolbox
