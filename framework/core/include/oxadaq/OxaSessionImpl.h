// The implementation record of a session. The plug-ins read it directly (channels, timing,
// triggers, data stream, device, kind) and use it as the listener for block events, so the order
// of the members up to the listener list is fixed.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaTiming.h>

namespace OxaDaq {

class OXADAQ_API COxaSessionImpl : public IOxaEventListener {
 public:
  // The kind of a session that has never been bound.
  static constexpr int32_t NoKind = -1;

  COxaSessionImpl();
  virtual ~COxaSessionImpl();
  COxaSessionImpl(const COxaSessionImpl&) = delete;
  COxaSessionImpl& operator=(const COxaSessionImpl&) = delete;

  // Passes the event to every listener in the order they were added. Runs on the plug-in's
  // worker thread; no lock is held while a listener runs.
  void OnEvent(int event, void* data) override;

  // The listener list is also read on the worker thread, hence these guarded accessors.
  // A NULL listener is ignored; one added twice is called twice.
  void AddEventListener(IOxaEventListener* listener);
  void ClearEventListeners();
  std::vector<IOxaEventListener*> GetEventListeners() const;

  std::vector<COxaChannel*> channels;  // creation order, all of the session's kind; not owned here
  COxaTiming timing;
  COxaTrigger startTrigger;
  COxaTrigger stopTrigger;
  COxaDataStream dataStream;
  COxaDevice* device = nullptr;  // owned by the driver
  IOxaDaqDriverSession* driverSession = nullptr;  // owned by the driver
  IOxaDaqDriver* driver = nullptr;
  int32_t kind = NoKind;  // _tOxaSubsystemKind once bound

 private:
  std::vector<IOxaEventListener*> m_listeners;
  mutable std::mutex m_listenerLock;
};

}  // namespace OxaDaq
