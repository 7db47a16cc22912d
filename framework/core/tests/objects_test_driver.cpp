/*
 * Simulates a data acquisition driver with two fixed devices, so that the session and its stream
 * can be tested without hardware. The driver hands out one driver session per device and subsystem
 * kind; Configure then ties it to the caller's session, and transfers are accepted until CleanUp.
 * Calls that can be made to fail go through Record, which logs them and returns a scripted failure
 * if one is set. A transfer without a listener moves its data at once, while one with a listener
 * is queued for the worker thread, which moves the data and then notifies the listener and the
 * session. One mutex guards the state, queue, log and counters shared by callers and worker.
 */
#include "objects_test_driver.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace objects_test {

// Makes each sample computable from its position. Scan 2, channel 1 gives 2 * 37 + 3 + 1 = 78, or
// 0x20000 + 78 = 131150 when wide. Every wide sample thus needs more than 16 bits, so a truncation
// to 16 bits would be noticed.
uint32_t TestSample(int64_t scan, int channel, bool wide) {
  const uint32_t value = static_cast<uint32_t>(scan * 37 + channel * 3 + 1);
  return wide ? 0x20000u + (value & 0x1FFFFu) : (value & 0xFFFFu);
}

double TestScale(uint32_t raw) { return raw * 0.5 - 100.0; }

// Inverse of TestScale, rounded to the nearest code: 50.0 gives 300, and 300 scales back to 50.0.
// Code 0 stands for -100.0.
uint32_t TestUnscale(double value) { return static_cast<uint32_t>(std::llround((value + 100.0) * 2.0)); }

CTestDevice::CTestDevice(const TestDeviceDescription& description) {
  COxaDeviceImpl* record = GetImpl();
  const std::string n = std::to_string(description.index);
  record->deviceName = "Test device " + n;
  record->resourceName = "objtest://Dev" + n;
  record->serialNumber = "SN-" + n;
  record->index = description.index;
  // The description's arrays are indexed by subsystem kind, in the same order as the record's.
  for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) {
    record->numberOfChannels[kind] = description.channels[kind];
    record->maxRate[kind] = description.maxRate[kind];
    record->resolution[kind] = description.resolution[kind];
  }
  // Device 0 gets 1024 and device 1 gets 2048, so that the two can be told apart.
  record->fifoSizes[0] = 1024 * (description.index + 1);
  record->fifoSizes[1] = 512;
  record->aiRanges = {{-10.0, 10.0}, {-5.0, 5.0}, {0.0, 10.0}};
  record->aiGains = {1.0, 2.0, 10.0};
  record->aiSimultaneous = description.index == 1;
  record->aoSimultaneous = true;
}

// ---- driver session

CTestDriverSession::CTestDriverSession(int32_t sampleSize) : m_sampleSize(sampleSize), m_worker([this] { Work(); }) {}

// The flag is set under the lock so that the worker cannot miss it between testing its condition
// and going to sleep. The worker still finishes queued requests before it ends, and join keeps the
// members alive until then.
CTestDriverSession::~CTestDriverSession() {
  {
    const std::lock_guard lock(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

// Holds one code per operation. A second call before the first is used replaces it.
void CTestDriverSession::FailNext(Op op, int code) {
  const std::lock_guard lock(m_lock);
  m_failures[op] = code;
}

// Returns a copy, because the worker may append to the log while the caller reads it.
std::vector<Call> CTestDriverSession::Calls() const {
  const std::lock_guard lock(m_lock);
  return m_calls;
}

std::vector<Call> CTestDriverSession::CallsOf(Op op) const {
  std::vector<Call> calls = Calls();
  std::erase_if(calls, [op](const Call& call) { return call.op != op; });
  return calls;
}

std::vector<uint32_t> CTestDriverSession::Written() const {
  const std::lock_guard lock(m_lock);
  return m_written;
}

// An empty queue is not enough: the worker removes a request before carrying it out, and m_busy
// covers the time until its listeners have returned.
void CTestDriverSession::WaitUntilIdle() {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

// As a plug-in must: once Stop or CleanUp returns, no listener call is under way or to come.
// From inside a listener (on the worker) there is nothing to wait for.
void CTestDriverSession::DrainUnlessWorker(std::unique_lock<std::mutex>& lock) {
  // m_busy is cleared after the callback returns, so a worker waiting here would wait for itself
  // forever.
  if (std::this_thread::get_id() == m_worker.get_id()) return;
  m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

// The lock is released on return, because Transfer goes on to Record, which takes the same
// non-recursive mutex.
COxaSessionImpl* CTestDriverSession::BoundSession() const {
  const std::lock_guard lock(m_lock);
  return m_session;
}

// Logs the call even when it is about to fail, then returns the scripted code once and forgets it;
// 0 means carry on. Must be called without m_lock held.
int CTestDriverSession::Record(const Call& call) {
  const std::lock_guard lock(m_lock);
  m_calls.push_back(call);
  const auto failure = m_failures.find(call.op);
  if (failure == m_failures.end()) return 0;
  const int code = failure->second;
  m_failures.erase(failure);
  return code;
}

int CTestDriverSession::Configure(COxaSessionImpl* session) {
  if (const int code = Record({Op::Configure})) return code;
  const std::lock_guard lock(m_lock);
  // Works from idle alone, so configuring again requires CleanUp first.
  if (m_state != OxaDriverSessionStateIdle) return OXADAQ_ERR_INVALID_STATE;
  m_session = session;
  // This is the width the stream compares raw buffers with, and Transfer checks against the same
  // value.
  session->dataStream.GetImpl()->sampleSize = m_sampleSize;
  m_state = OxaDriverSessionStateConfigured;
  return 0;
}

namespace {

// Compares without regard to case by lowering its own copy of the name. The unsigned char
// parameter matters because tolower is undefined for negative values other than EOF.
bool IsProperty(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "gain";
}

}  // namespace

int CTestDriverSession::GetCustomProperty(std::string name, int size, void* value) {
  if (const int code = Record({Op::GetCustomProperty})) return code;
  if (!IsProperty(std::move(name))) return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  // The size must be exactly 4 bytes, since the copy below always moves a whole int32_t through
  // the untyped pointer.
  if (size != sizeof(int32_t)) return OXADAQ_ERR_ATTRIBUTE_TYPE;
  const std::lock_guard lock(m_lock);
  std::memcpy(value, &m_property, sizeof m_property);
  return 0;
}

int CTestDriverSession::SetCustomProperty(std::string name, int size, void* value) {
  if (const int code = Record({Op::SetCustomProperty})) return code;
  if (!IsProperty(std::move(name))) return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;
  if (size != sizeof(int32_t)) return OXADAQ_ERR_ATTRIBUTE_TYPE;
  const std::lock_guard lock(m_lock);
  std::memcpy(&m_property, value, sizeof m_property);
  return 0;
}

int CTestDriverSession::Start() {
  if (const int code = Record({Op::Start})) return code;
  const std::lock_guard lock(m_lock);
  // Starting a running session again succeeds and changes nothing. A session that is done must
  // first go through Stop, which returns it to configured.
  if (m_state == OxaDriverSessionStateRunning) return 0;
  if (m_state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  m_state = OxaDriverSessionStateRunning;
  return 0;
}

int CTestDriverSession::Stop() {
  if (const int code = Record({Op::Stop})) return code;
  std::unique_lock lock(m_lock);
  // Waiting releases the lock, so the state is tested afterwards, when it can no longer change
  // before the assignment. A refused Stop has therefore waited as well.
  DrainUnlessWorker(lock);
  if (m_state != OxaDriverSessionStateRunning && m_state != OxaDriverSessionStateDone) return OXADAQ_ERR_INVALID_STATE;
  m_state = OxaDriverSessionStateConfigured;
  return 0;
}

int CTestDriverSession::CleanUp() {
  if (const int code = Record({Op::CleanUp})) return code;
  std::unique_lock lock(m_lock);
  DrainUnlessWorker(lock);
  // Allowed from configured or running; a session that is done must be stopped first.
  if (m_state == OxaDriverSessionStateIdle || m_state == OxaDriverSessionStateDone) return OXADAQ_ERR_INVALID_STATE;
  m_state = OxaDriverSessionStateIdle;
  m_session = nullptr;
  return 0;
}

// Lets a test act out a run that finishes by itself. In any state other than running it does
// nothing.
void CTestDriverSession::EndRun() {
  const std::lock_guard lock(m_lock);
  if (m_state == OxaDriverSessionStateRunning) m_state = OxaDriverSessionStateDone;
}

int CTestDriverSession::GetState() {
  const std::lock_guard lock(m_lock);
  return m_state;
}

// The count seen through the stream comes from Move, which stores it directly in the stream.
int CTestDriverSession::GetAvailableScans() { return 0; }

int CTestDriverSession::GetTotalScans() {
  const std::lock_guard lock(m_lock);
  return static_cast<int>(m_totalScans);
}

// Single scans pass no listener and so always complete before returning. The buffer's type selects
// the width.
int CTestDriverSession::ReadSingleScan(uint32_t* scan) { return Transfer(Op::ReadSingleScan, true, 1, scan, nullptr); }
int CTestDriverSession::ReadSingleScan(uint16_t* scan) { return Transfer(Op::ReadSingleScan, false, 1, scan, nullptr); }
int CTestDriverSession::WriteSingleScan(uint32_t* scan) { return Transfer(Op::WriteSingleScan, true, 1, scan, nullptr); }
int CTestDriverSession::WriteSingleScan(uint16_t* scan) { return Transfer(Op::WriteSingleScan, false, 1, scan, nullptr); }

int CTestDriverSession::ReadMultipleScans(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) {
  return Transfer(Op::ReadMultipleScans, true, numberOfScans, buffer, listener);
}
int CTestDriverSession::ReadMultipleScans(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) {
  return Transfer(Op::ReadMultipleScans, false, numberOfScans, buffer, listener);
}
int CTestDriverSession::WriteMultipleScans(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) {
  return Transfer(Op::WriteMultipleScans, true, numberOfScans, buffer, listener);
}
int CTestDriverSession::WriteMultipleScans(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) {
  return Transfer(Op::WriteMultipleScans, false, numberOfScans, buffer, listener);
}

int CTestDriverSession::Transfer(Op op, bool wide, int32_t scans, void* buffer, IOxaEventListener* listener) {
  COxaSessionImpl* session = BoundSession();
  // The scan size is read now and kept in the request, so a later SetScanSize does not alter a
  // transfer already queued.
  const int32_t scanSize = session != nullptr ? session->dataStream.GetScanSize() : 1;
  // Logging comes before the checks of state and width, so refused transfers appear in the log
  // too.
  if (const int code = Record({op, wide ? 4 : 2, scans, scanSize, buffer, listener})) return code;
  const std::lock_guard lock(m_lock);
  if (m_state != OxaDriverSessionStateConfigured && m_state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  // A plug-in would overrun or misread a buffer of the other width.
  if ((wide ? 4 : 2) != m_sampleSize) return OXADAQ_ERR_DATA_TYPE;
  const bool write = op == Op::WriteSingleScan || op == Op::WriteMultipleScans;
  const Request request{write, wide, scans, scanSize, buffer, listener};
  // Runs on the caller's thread under the lock, and so can get ahead of requests still waiting in
  // the queue.
  if (listener == nullptr) {
    Move(request);
    return 0;
  }
  // Returning 0 now means accepted, not finished. The buffer must stay valid until the listener is
  // called.
  m_queue.push_back(request);
  m_changed.notify_all();
  return 0;
}

// Needs m_lock held, as it changes the counters and m_written. The product is formed in 64 bits so
// that large scan counts do not overflow.
void CTestDriverSession::Move(const Request& request) {
  const int64_t samples = static_cast<int64_t>(request.scans) * request.scanSize;
  for (int64_t i = 0; i < samples; ++i) {
    if (request.write) {
      m_written.push_back(request.wide ? static_cast<const uint32_t*>(request.buffer)[i] : static_cast<const uint16_t*>(request.buffer)[i]);
      continue;
    }
    // Splits the flat index into scan and channel: with 3 channels, i = 5 is channel 2 of the
    // second scan in this request.
    const uint32_t value = TestSample(m_scansRead + i / request.scanSize, static_cast<int>(i % request.scanSize), request.wide);
    if (request.wide)
      static_cast<uint32_t*>(request.buffer)[i] = value;
    else
      static_cast<uint16_t*>(request.buffer)[i] = static_cast<uint16_t>(value);
  }
  // Advanced after the loop, which uses the old value as its base. Writes leave it alone, so the
  // next read continues where the last one ended.
  if (!request.write) m_scansRead += request.scans;
  m_totalScans += request.scans;
  if (m_session != nullptr) {
    COxaDataStreamImpl* stream = m_session->dataStream.GetImpl();
    // Available is the size of this transfer alone, while the total adds up reads and writes.
    stream->availableScans.store(request.scans, std::memory_order_relaxed);
    stream->totalScans.store(static_cast<int32_t>(m_totalScans), std::memory_order_relaxed);
  }
}

void CTestDriverSession::Work() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
    // Reached with an empty queue only when quitting, so requests queued before destruction are
    // still completed.
    if (m_queue.empty()) return;
    const Request request = m_queue.front();
    m_queue.pop_front();
    // Set under the same lock that removed the request, so that no waiter sees an empty queue and
    // an idle worker in between.
    m_busy = true;
    lock.unlock();
    // The lock is given up around this call because Record takes it itself.
    const int failure = Record({Op::Completion, request.wide ? 4 : 2, request.scans, request.scanSize, request.buffer, request.listener});
    lock.lock();
    if (failure == 0) Move(request);
    // Copied while locked, since CleanUp may clear m_session during the callbacks.
    COxaSessionImpl* session = m_session;
    lock.unlock();
    // Listeners run without the lock, so that they may queue the next request at once.
    if (failure != 0) {
      request.listener->OnEvent(OxaEventWorkerFailed, OxaEventData(failure));
      if (session != nullptr) session->OnEvent(OxaEventWorkerFailed, OxaEventData(failure));
    } else {
      request.listener->OnEvent(OxaEventTransferDone, request.buffer);
      // The session gets no buffer, because the listener called just before may already have freed
      // it.
      if (session != nullptr) session->OnEvent(OxaEventTransferDone, nullptr);
    }
    // Cleared after both notifications, so that whoever waits for idle knows that no callback is
    // still running.
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
}

namespace {

template <typename Raw>
int ToScaled(const Raw* raw, double* scaled, int32_t scans, int32_t scanSize) {
  for (int64_t i = 0; i < static_cast<int64_t>(scans) * scanSize; ++i) scaled[i] = TestScale(raw[i]);
  return 0;
}

// The cast keeps the low 16 bits for narrow samples: 32700.0 has code 65600, which is stored as 64
// in a uint16_t and unchanged in a uint32_t.
template <typename Raw>
int FromScaled(const double* scaled, Raw* raw, int32_t scans, int32_t scanSize) {
  for (int64_t i = 0; i < static_cast<int64_t>(scans) * scanSize; ++i) raw[i] = static_cast<Raw>(TestUnscale(scaled[i]));
  return 0;
}

}  // namespace

// The raw pointer is logged rather than the scaled one, so that a test can match the conversion
// with the read that filled the buffer. A scripted failure returns before scaled is touched.
int CTestDriverSession::ConvertRawToScaled(const uint32_t* raw, double* scaled, int32_t numberOfScans, int32_t scanSize) {
  if (const int code = Record({Op::ConvertRawToScaled, 4, numberOfScans, scanSize, raw})) return code;
  return ToScaled(raw, scaled, numberOfScans, scanSize);
}
int CTestDriverSession::ConvertRawToScaled(const uint16_t* raw, double* scaled, int32_t numberOfScans, int32_t scanSize) {
  if (const int code = Record({Op::ConvertRawToScaled, 2, numberOfScans, scanSize, raw})) return code;
  return ToScaled(raw, scaled, numberOfScans, scanSize);
}
// Here raw is the destination, and it is again the pointer that gets logged.
int CTestDriverSession::ConvertScaledToRaw(const double* scaled, uint32_t* raw, int32_t numberOfScans, int32_t scanSize) {
  if (const int code = Record({Op::ConvertScaledToRaw, 4, numberOfScans, scanSize, raw})) return code;
  return FromScaled(scaled, raw, numberOfScans, scanSize);
}
int CTestDriverSession::ConvertScaledToRaw(const double* scaled, uint16_t* raw, int32_t numberOfScans, int32_t scanSize) {
  if (const int code = Record({Op::ConvertScaledToRaw, 2, numberOfScans, scanSize, raw})) return code;
  return FromScaled(scaled, raw, numberOfScans, scanSize);
}

// ---- driver

namespace {

// Each row holds the index, then channel counts, maximum rates and resolutions by subsystem kind.
// The index equals the row's position, which GetDevice and SubsystemOf rely on.
constexpr TestDeviceDescription kDevices[] = {
    {0, {16, 2, 8, 8, 3, 3}, {100000, 50000, 0, 0, 0, 0}, {16, 12, 8, 8, 16, 16}},
    {1, {4, 2, 32, 32, 2, 2}, {200000, 0, 10000, 10000, 0, 0}, {18, 16, 32, 32, 24, 24}},
};

}  // namespace

// Appends all subsystems of one device before the next, so the entry for a device and kind is
// device * OxaSubsystemKindCount + kind. The resolution fixes the sample size: 16 bits give 2
// bytes, 18 bits give 4.
CTestDriver::CTestDriver() {
  for (const TestDeviceDescription& description : kDevices) {
    m_devices.push_back(std::make_unique<CTestDevice>(description));
    for (int kind = 0; kind < OxaSubsystemKindCount; ++kind)
      m_subsystems.push_back(std::make_unique<CTestDriverSession>(OxaDataSizeForResolution(description.resolution[kind])));
  }
  m_reserved.assign(m_subsystems.size(), false);
}

CTestDriver::~CTestDriver() = default;

// Checks the combined index alone, so kind must be in range: one that is too large for device 0
// would pick a subsystem of device 1.
CTestDriverSession* CTestDriver::SubsystemOf(int device, int kind) {
  return m_subsystems.at(static_cast<size_t>(device * OxaSubsystemKindCount + kind)).get();
}

void CTestDriver::FailNextAcquire(int code) { m_acquireFailure = code; }

// Gives nullptr for an index out of range. The driver keeps ownership of the device.
COxaDevice* CTestDriver::GetDevice(uint32_t, int index) {
  return index >= 0 && index < static_cast<int>(m_devices.size()) ? m_devices[static_cast<size_t>(index)].get() : nullptr;
}

int CTestDriver::GetNumberOfDevices(uint32_t) { return static_cast<int>(m_devices.size()); }

// Identifies a device by address, so a null pointer or another driver's device gives -1.
int CTestDriver::DeviceNumber(const COxaDevice* device) const {
  for (size_t i = 0; i < m_devices.size(); ++i)
    if (m_devices[i].get() == device) return static_cast<int>(i);
  return -1;
}

_oxaError CTestDriver::AcquireSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession** driverSession) {
  // The exchange resets the code, so one scripted failure affects one acquisition.
  if (m_acquireFailure != 0) return static_cast<_oxaError>(std::exchange(m_acquireFailure, 0));
  const int device = DeviceNumber(session->device);
  if (device < 0) return OXADAQ_ERR_DEVICE_NOT_FOUND;
  // Must precede the slot calculation, which would otherwise point at another device's subsystem
  // or past the end.
  if (session->kind < 0 || session->kind >= OxaSubsystemKindCount) return OXADAQ_ERR_INVALID_SESSION;
  const size_t slot = static_cast<size_t>(device * OxaSubsystemKindCount + session->kind);
  if (m_reserved[slot]) return OXADAQ_ERR_SUBSYSTEM_RESERVED;
  m_reserved[slot] = true;
  *driverSession = m_subsystems[slot].get();
  return OXADAQ_SUCCESS;
}

// Clears the reservation and leaves the driver session's state alone, so CleanUp is needed as well
// before the subsystem can be configured again. Releasing one that is not reserved also succeeds.
_oxaError CTestDriver::ReleaseSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession*) {
  const int device = DeviceNumber(session->device);
  if (device < 0) return OXADAQ_ERR_DEVICE_NOT_FOUND;
  if (session->kind < 0 || session->kind >= OxaSubsystemKindCount) return OXADAQ_ERR_INVALID_SESSION;
  m_reserved[static_cast<size_t>(device * OxaSubsystemKindCount + session->kind)] = false;
  return OXADAQ_SUCCESS;
}

const char* CTestDriver::GetName() { return "ObjTest"; }

// The stream, the timing and both triggers each keep their own driver session pointer, so all of
// them must be set. The sample size is left to Configure.
void BindForTest(COxaSessionImpl& session, COxaDevice* device, IOxaDaqDriverSession* driverSession, int kind, int32_t scanSize) {
  session.device = device;
  session.driverSession = driverSession;
  session.kind = kind;
  session.dataStream.GetImpl()->driverSession = driverSession;
  session.timing.SetDriverSession(driverSession);
  session.startTrigger.SetDriverSession(driverSession);
  session.stopTrigger.SetDriverSession(driverSession);
  session.dataStream.SetScanSize(scanSize);
}

}  // namespace objects_test
