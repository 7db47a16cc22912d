// The contract between the core and its plug-in drivers. The order of the virtual operations is
// part of the binary interface: plug-ins are separately loaded libraries built against this
// header, so new operations may only ever be appended, never inserted.
#pragma once

#include <cstdint>
#include <string>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaError.h>

namespace OxaDaq {

class COxaDevice;
class COxaSessionImpl;

// Device subsystem kinds; every per-kind list of the framework is in this order.
enum _tOxaSubsystemKind : int32_t {
  OxaSubsystemKindAI = 0,
  OxaSubsystemKindAO = 1,
  OxaSubsystemKindDI = 2,
  OxaSubsystemKindDO = 3,
  OxaSubsystemKindCI = 4,
  OxaSubsystemKindCO = 5,
};
inline constexpr int OxaSubsystemKindCount = 6;

// What IOxaDaqDriverSession::GetState answers.
enum _tOxaDriverSessionState : int32_t {
  OxaDriverSessionStateIdle = 1,
  OxaDriverSessionStateConfigured = 2,
  OxaDriverSessionStateRunning = 3,
  OxaDriverSessionStateDone = 4,  // the plug-in's worker ended on its own
};

// Event numbers of IOxaEventListener::OnEvent.
enum _tOxaEvent : int32_t {
  OxaEventTransferDone = 0,         // data: NULL for the session, the request's buffer for its listener
  OxaEventWorkerFailed = 2,         // data: the failure code in the pointer-sized argument
  OxaEventDigitalInputChanged = 3,  // data: eight 32-bit words of the latest inputs
};

// The failure code carried by an OxaEventWorkerFailed event.
inline int32_t OxaEventCode(void* data) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}
inline void* OxaEventData(int32_t code) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(code));
}

// One operation only. It is called on a plug-in's worker thread. OnEvent is not pure so that it is
// the key function, defined in the core: the vtable and type information then live in the core
// alone. Nobody deletes a listener through this interface, hence the protected destructor.
class OXADAQ_API IOxaEventListener {
 public:
  virtual void OnEvent(int event, void* data);

 protected:
  IOxaEventListener() = default;
  IOxaEventListener(const IOxaEventListener&) = default;
  IOxaEventListener& operator=(const IOxaEventListener&) = default;
  ~IOxaEventListener() = default;
};

// One reserved device subsystem working for one session. Results are _oxaError values (0 is
// success) unless said otherwise. Plug-ins may append further virtual operations.
class OXADAQ_API IOxaDaqDriverSession {
 public:
  IOxaDaqDriverSession();
  virtual ~IOxaDaqDriverSession();
  IOxaDaqDriverSession(const IOxaDaqDriverSession&) = delete;
  IOxaDaqDriverSession& operator=(const IOxaDaqDriverSession&) = delete;

  virtual int Configure(COxaSessionImpl* session) = 0;
  virtual int GetCustomProperty(std::string name, int size, void* value) = 0;
  virtual int SetCustomProperty(std::string name, int size, void* value) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int ReadSingleScan(uint32_t* scan) = 0;
  virtual int ReadSingleScan(uint16_t* scan) = 0;
  virtual int WriteSingleScan(uint32_t* scan) = 0;
  virtual int WriteSingleScan(uint16_t* scan) = 0;
  virtual int ReadMultipleScans(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) = 0;
  virtual int ReadMultipleScans(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) = 0;
  virtual int WriteMultipleScans(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) = 0;
  virtual int WriteMultipleScans(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) = 0;
  virtual int ConvertRawToScaled(const uint32_t* raw, double* scaled, int32_t numberOfScans, int32_t scanSize) = 0;
  virtual int ConvertRawToScaled(const uint16_t* raw, double* scaled, int32_t numberOfScans, int32_t scanSize) = 0;
  virtual int ConvertScaledToRaw(const double* scaled, uint32_t* raw, int32_t numberOfScans, int32_t scanSize) = 0;
  virtual int ConvertScaledToRaw(const double* scaled, uint16_t* raw, int32_t numberOfScans, int32_t scanSize) = 0;
  virtual int GetAvailableScans() = 0;
  virtual int GetTotalScans() = 0;
  virtual int GetState() = 0;
  virtual int CleanUp() = 0;
};

// The single driver object of a plug-in. Owned by the plug-in; the core never deletes it.
// Host addresses are IPv4 in network byte order, as inet_addr gives them.
class OXADAQ_API IOxaDaqDriver {
 public:
  IOxaDaqDriver();
  virtual ~IOxaDaqDriver();
  IOxaDaqDriver(const IOxaDaqDriver&) = delete;
  IOxaDaqDriver& operator=(const IOxaDaqDriver&) = delete;

  virtual COxaDevice* GetDevice(uint32_t hostAddress, int index) = 0;
  virtual int GetNumberOfDevices(uint32_t hostAddress) = 0;
  virtual _oxaError AcquireSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession** driverSession) = 0;
  virtual _oxaError ReleaseSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession* driverSession) = 0;
  virtual const char* GetName() = 0;
};

}  // namespace OxaDaq

// The one export of every plug-in library.
extern "C" {
typedef OxaDaq::IOxaDaqDriver* (*OxaGetOxaDaqDriverFunction)();
}
inline constexpr const char* OxaDaqDriverEntryPoint = "GetOxaDaqDriver";
