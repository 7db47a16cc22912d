// A driver of our own for the core's tests: it keeps the driver-session states, answers with
// deterministic samples, records every call, fails on demand and completes asynchronous requests
// on its own worker thread, as real plug-ins do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaSessionImpl.h>

namespace objects_test {

using namespace OxaDaq;

enum class Op {
  Acquire,
  Configure,
  GetCustomProperty,
  SetCustomProperty,
  Start,
  Stop,
  ReadSingleScan,
  WriteSingleScan,
  ReadMultipleScans,
  WriteMultipleScans,
  ConvertRawToScaled,
  ConvertScaledToRaw,
  CleanUp,
  Completion,  // the worker's completion of an asynchronous request
};

struct Call {
  Op op;
  int width = 0;  // bytes of one sample for the data operations
  int32_t scans = 0;
  int32_t scanSize = 0;
  const void* buffer = nullptr;
  IOxaEventListener* listener = nullptr;
};

// The raw value of sample `channel` of the `scan`-th scan the session has ever read. Wide samples
// use more than 16 bits, so that a truncation shows.
uint32_t TestSample(int64_t scan, int channel, bool wide);
double TestScale(uint32_t raw);  // the session's raw-to-scaled rule
uint32_t TestUnscale(double value);  // and its inverse on the values tests use

struct TestDeviceDescription {
  int32_t index;
  int32_t channels[OxaSubsystemKindCount];
  int32_t maxRate[OxaSubsystemKindCount];
  int32_t resolution[OxaSubsystemKindCount];
};

class CTestDevice : public COxaDevice {
 public:
  explicit CTestDevice(const TestDeviceDescription& description);
  using COxaDevice::GetImpl;  // tests read the record as a plug-in does
};

class CTestDriverSession : public IOxaDaqDriverSession {
 public:
  CTestDriverSession(int32_t sampleSize);
  ~CTestDriverSession() override;

  // The next call of `op` answers `code` (a Completion failure reaches the listener as event 2).
  void FailNext(Op op, int code);
  std::vector<Call> Calls() const;
  std::vector<Call> CallsOf(Op op) const;
  std::vector<uint32_t> Written() const;  // every sample written so far, widened
  void WaitUntilIdle();  // every queued asynchronous request has been completed
  COxaSessionImpl* BoundSession() const;
  void EndRun();  // a running subsystem ends on its own, as a finite acquisition does

  int Configure(COxaSessionImpl* session) override;
  int GetCustomProperty(std::string name, int size, void* value) override;
  int SetCustomProperty(std::string name, int size, void* value) override;
  int Start() override;
  int Stop() override;
  int ReadSingleScan(uint32_t* scan) override;
  int ReadSingleScan(uint16_t* scan) override;
  int WriteSingleScan(uint32_t* scan) override;
  int WriteSingleScan(uint16_t* scan) override;
  int ReadMultipleScans(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) override;
  int ReadMultipleScans(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) override;
  int WriteMultipleScans(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) override;
  int WriteMultipleScans(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) override;
  int ConvertRawToScaled(const uint32_t* raw, double* scaled, int32_t numberOfScans, int32_t scanSize) override;
  int ConvertRawToScaled(const uint16_t* raw, double* scaled, int32_t numberOfScans, int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, uint32_t* raw, int32_t numberOfScans, int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, uint16_t* raw, int32_t numberOfScans, int32_t scanSize) override;
  int GetAvailableScans() override;
  int GetTotalScans() override;
  int GetState() override;
  int CleanUp() override;

 private:
  struct Request {
    bool write;
    bool wide;
    int32_t scans;
    int32_t scanSize;
    void* buffer;
    IOxaEventListener* listener;
  };

  int Record(const Call& call);  // logs the call; the scripted failure of its op or 0
  int Transfer(Op op, bool wide, int32_t scans, void* buffer, IOxaEventListener* listener);
  void Move(const Request& request);  // under m_lock
  void DrainUnlessWorker(std::unique_lock<std::mutex>& lock);
  void Work();

  const int32_t m_sampleSize;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Call> m_calls;
  std::map<Op, int> m_failures;
  std::vector<uint32_t> m_written;
  std::deque<Request> m_queue;
  bool m_busy = false;
  bool m_quit = false;
  int m_state = OxaDriverSessionStateIdle;
  int64_t m_scansRead = 0;
  int64_t m_totalScans = 0;
  int32_t m_property = 0;
  COxaSessionImpl* m_session = nullptr;
  std::thread m_worker;
};

class CTestDriver : public IOxaDaqDriver {
 public:
  // Device 0: 16-bit analog input, 16 AI channels. Device 1: 18-bit analog input, no buffered AO.
  CTestDriver();
  ~CTestDriver() override;

  CTestDriverSession* SubsystemOf(int device, int kind);
  void FailNextAcquire(int code);

  COxaDevice* GetDevice(uint32_t hostAddress, int index) override;
  int GetNumberOfDevices(uint32_t hostAddress) override;
  _oxaError AcquireSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession** driverSession) override;
  _oxaError ReleaseSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession* driverSession) override;
  const char* GetName() override;

 private:
  int DeviceNumber(const COxaDevice* device) const;

  std::vector<std::unique_ptr<CTestDevice>> m_devices;
  std::vector<std::unique_ptr<CTestDriverSession>> m_subsystems;  // device x 6 + kind
  std::vector<bool> m_reserved;
  int m_acquireFailure = 0;
};

// Binds a stream as the session does: the record, the driver session in the stream, timing and
// triggers, and the scan size.
void BindForTest(COxaSessionImpl& session, COxaDevice* device, IOxaDaqDriverSession* driverSession, int kind, int32_t scanSize);

}  // namespace objects_test
