// Flat functions of sessions: life, channel creation, configuration, control, the handles a
// session hands out and its synchronous transfers.
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <oxadaq/OxaSession.h>

#include "OxaFlatShell.h"
#include "OxaLabVIEW.h"

using namespace OxaDaq;
using Flat::Guard;
using Flat::With;

namespace {

// The sessions this interface made, by handle: only those are its to destroy, and each only once,
// also when the caller and the LabVIEW clean-up both close it.
struct COwnedSessions {
  // Held only while the map is searched or changed, not while a session is destroyed or LabVIEW is
  // called.
  std::mutex lock;
  // The key is the address from HandleOf, which is compared and not followed; the value keeps the
  // COxaSession type that the delete needs.
  std::unordered_map<OxaDaqHandle, COxaSession*> sessions;
};

COwnedSessions& OwnedSessions() {
  static COwnedSessions* owned = new COwnedSessions;  // outlives every static destructor
  return *owned;
}

// LabVIEW calls this with the handle that was registered for it. The result is dropped because a
// session the caller has closed in the meantime is no error here: the close finds no entry and
// does nothing.
int32_t CloseOnReset(void* session) {
  (void)OxaDaqCloseSession(session);
  return 0;
}

// `work(session)` with every text given (NULL texts refused).
template <typename Work>
int32_t WithTexts(OxaDaqHandle handle, std::initializer_list<const char*> texts, Work&& work) noexcept {
  // The handle is resolved before the texts are looked at, so a dead handle yields
  // OXADAQ_ERR_INVALID_SESSION even when a text is NULL too.
  COxaSession* session = Flat::Live<COxaSession>(handle);
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  for (const char* text : texts)
    if (text == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // The texts are tested but not copied; `work` uses the caller's pointers, which is sound because
  // it runs to its end within this call.
  return Guard([&] { work(*session); });
}

// The plug-in reads or writes `size` bytes at `value`.
template <typename Work>
int32_t WithProperty(OxaDaqHandle handle, const char* name, int32_t size, const void* value, Work&& work) noexcept {
  // A NULL value is accepted when no bytes are to be moved: size 4 with NULL is refused, size 0
  // with NULL goes on. The handle is tested first only to keep the order of errors; a dead one
  // falls through to WithTexts, which reports it.
  if (Flat::Live<COxaSession>(handle) != nullptr && value == nullptr && size > 0) return OXADAQ_ERR_INVALID_PARAMETER;
  return WithTexts(handle, {name}, std::forward<Work>(work));
}

// Stores one of the session's objects as a handle.
template <typename Read>
int32_t GetHandle(OxaDaqHandle handle, OxaDaqHandle* out, Read&& read) noexcept {
  // HandleOf converts to the COxaObject part before the pointer loses its type. Storing the
  // derived pointer directly could give an address that the live-object set does not know. A null
  // object is stored as a NULL handle with OXADAQ_SUCCESS.
  return Flat::Get<COxaSession>(handle, out, [&](COxaSession& session) { return Flat::HandleOf(read(session)); });
}

// The stream refuses a missing buffer and a negative count itself.
template <typename Sample, typename Transfer>
int32_t Data(OxaDaqHandle handle, int32_t scans, Sample* buffer, Transfer&& transfer) noexcept {
  // The sample type of `buffer` carries through to the lambda's parameter and there picks the
  // stream's overload. What the stream throws becomes the result code in Guard.
  return With<COxaSession>(handle, [&](COxaSession& session) { transfer(*session.GetDataStream(), scans, buffer); });
}

}  // namespace

extern "C" {

int32_t OxaDaqCreateSession(OxaDaqHandle* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Guard([&] {
    // The unique_ptr owns the session until it is recorded: if the map cannot allocate its entry,
    // the session is destroyed, the caller's handle stays unwritten and OXADAQ_ERR_OUT_OF_MEMORY
    // is returned.
    auto made = std::make_unique<COxaSession>();
    COwnedSessions& owned = OwnedSessions();
    {
      const std::lock_guard guard(owned.lock);
      owned.sessions.emplace(Flat::HandleOf(made.get()), made.get());
    }
    // Released only after the map holds the session, since from here on OxaDaqCloseSession finds
    // it there and deletes it. Releasing before the insertion would leak it if that threw.
    COxaSession* created = made.release();
    *session = Flat::HandleOf(created);
    // The hook is null unless the host offered the LabVIEW entry points. The registration's result
    // is ignored, so creation succeeds without it and closing is then left to the caller.
    if (const auto setCleanupProc = LabVIEWHooks().setCleanupProc)
      (void)setCleanupProc(CloseOnReset, *session, LV_CLEANUP_ON_RESET);
  });
}

int32_t OxaDaqCloseSession(OxaDaqHandle handle) {
  // Claimed before anything reads the object: of two closes at once, the one that loses must not
  // look into a session that the other is destroying.
  COxaSession* session = nullptr;
  {
    COwnedSessions& owned = OwnedSessions();
    const std::lock_guard guard(owned.lock);
    // The lookup compares addresses alone, so a live handle of another kind, such as a channel's
    // or a device's, is refused here although FindLiveObject knows it.
    const auto found = owned.sessions.find(handle);
    if (found == owned.sessions.end()) return OXADAQ_ERR_INVALID_SESSION;
    session = found->second;
    // Erasing under the lock is the claim. If two threads close the same handle, one removes the
    // entry and goes on to delete; the other finds nothing and returns OXADAQ_ERR_INVALID_SESSION.
    owned.sessions.erase(found);
  }
  // The registration goes before the object does. If it stayed, a later reset would pass on this
  // address, which a newer session may occupy by then, and would close that one.
  if (const auto setCleanupProc = LabVIEWHooks().setCleanupProc)
    (void)setCleanupProc(CloseOnReset, handle, LV_CLEANUP_REMOVE);
  // Runs after the lock is released, so a slow destructor does not hold up other threads that
  // create or close sessions.
  delete session;
  return OXADAQ_SUCCESS;
}

int32_t OxaDaqCreateAIChannel(OxaDaqHandle session, const char* resource, double minimum, double maximum,
                              int32_t inputMode) {
  // The channel that is made is not returned; callers reach it through OxaDaqGetChannelHandle. The
  // mode is cast without a range test at this level, as are the enumerations of the other
  // functions here.
  return WithTexts(session, {resource}, [&](COxaSession& s) {
    (void)s.CreateAIChannel(resource, minimum, maximum, static_cast<_tOxaAIChannelInputMode>(inputMode));
  });
}

int32_t OxaDaqCreateAOChannel(OxaDaqHandle session, const char* resource) {
  return WithTexts(session, {resource}, [&](COxaSession& s) { (void)s.CreateAOChannel(resource); });
}

int32_t OxaDaqCreateDIChannel(OxaDaqHandle session, const char* resource) {
  return WithTexts(session, {resource}, [&](COxaSession& s) { (void)s.CreateDIChannel(resource); });
}

int32_t OxaDaqCreateDOChannel(OxaDaqHandle session, const char* resource) {
  return WithTexts(session, {resource}, [&](COxaSession& s) { (void)s.CreateDOChannel(resource); });
}

int32_t OxaDaqCreateCIChannel(OxaDaqHandle session, const char* resource, int32_t counterSource, int32_t counterMode,
                              int32_t counterGate, int32_t inverted) {
  return WithTexts(session, {resource}, [&](COxaSession& s) {
    (void)s.CreateCIChannel(resource, static_cast<_tOxaCounterSource>(counterSource),
                            static_cast<_tOxaCounterMode>(counterMode), static_cast<_tOxaCounterGate>(counterGate),
                            inverted);
  });
}

int32_t OxaDaqCreateCOChannel(OxaDaqHandle session, const char* resource, int32_t counterSource, int32_t counterMode,
                              int32_t counterGate, uint32_t tick1, uint32_t tick2, int32_t inverted) {
  return WithTexts(session, {resource}, [&](COxaSession& s) {
    (void)s.CreateCOChannel(resource, static_cast<_tOxaCounterSource>(counterSource),
                            static_cast<_tOxaCounterMode>(counterMode), static_cast<_tOxaCounterGate>(counterGate),
                            tick1, tick2, inverted);
  });
}

int32_t OxaDaqCreateTCChannel(OxaDaqHandle session, const char* resource, double minimum, double maximum,
                              int32_t thermocoupleType, int32_t temperatureScale, int32_t cjcType, double cjcConstant,
                              const char* cjcChannel, int32_t inputMode) {
  // Both texts must be given whatever cjcType says: a caller with no compensation channel passes
  // an empty text, since NULL yields OXADAQ_ERR_INVALID_PARAMETER.
  return WithTexts(session, {resource, cjcChannel}, [&](COxaSession& s) {
    (void)s.CreateTCChannel(resource, minimum, maximum, static_cast<_tOxaThermocoupleType>(thermocoupleType),
                            static_cast<_tOxaTemperatureScale>(temperatureScale),
                            static_cast<_tOxaColdJunctionCompensationType>(cjcType), cjcConstant, cjcChannel,
                            static_cast<_tOxaAIChannelInputMode>(inputMode));
  });
}

int32_t OxaDaqConfigureTimingForSimpleIO(OxaDaqHandle session) {
  return With<COxaSession>(session, [](COxaSession& s) { s.ConfigureTimingForSimpleIO(); });
}

int32_t OxaDaqConfigureTimingForBufferedIO(OxaDaqHandle session, int32_t samplesPerChannel, int32_t scanClockSource,
                                           double rate, int32_t edge, int32_t duration) {
  return With<COxaSession>(session, [&](COxaSession& s) {
    s.ConfigureTimingForBufferedIO(samplesPerChannel, static_cast<_tOxaTimingClockSource>(scanClockSource), rate,
                                   static_cast<_tOxaDigitalEdge>(edge), static_cast<_tOxaTimingDuration>(duration));
  });
}

int32_t OxaDaqConfigureTimingForEdgeDetection(OxaDaqHandle session, int32_t edge) {
  return With<COxaSession>(session,
                           [&](COxaSession& s) { s.ConfigureTimingForEdgeDetection(static_cast<_tOxaDigitalEdge>(edge)); });
}

int32_t OxaDaqConfigureTimingForTimeSequencing(OxaDaqHandle session, int32_t count, int32_t duration) {
  return With<COxaSession>(session, [&](COxaSession& s) {
    s.ConfigureTimingForTimeSequencing(count, static_cast<_tOxaTimingDuration>(duration));
  });
}

int32_t OxaDaqConfigureStartDigitalTrigger(OxaDaqHandle session, int32_t source, int32_t edge) {
  return With<COxaSession>(session, [&](COxaSession& s) {
    s.ConfigureStartDigitalTrigger(static_cast<_tOxaTriggerSource>(source), static_cast<_tOxaDigitalEdge>(edge));
  });
}

int32_t OxaDaqConfigureStopDigitalTrigger(OxaDaqHandle session, int32_t source, int32_t edge) {
  return With<COxaSession>(session, [&](COxaSession& s) {
    s.ConfigureStopDigitalTrigger(static_cast<_tOxaTriggerSource>(source), static_cast<_tOxaDigitalEdge>(edge));
  });
}

int32_t OxaDaqStartSession(OxaDaqHandle session) {
  return With<COxaSession>(session, [](COxaSession& s) { s.Start(); });
}

int32_t OxaDaqIsSessionRunning(OxaDaqHandle session, int32_t* running) {
  // The flag is stored as exactly 1 or 0, and only once IsRunning has returned; after an error
  // *running keeps its old value.
  return Flat::Get<COxaSession>(session, running, [](COxaSession& s) { return s.IsRunning() ? 1 : 0; });
}

int32_t OxaDaqWaitUntilSessionIsDone(OxaDaqHandle session, int32_t timeout, int32_t* done) {
  // A wait that ends with the session not done is no error: the result is OXADAQ_SUCCESS with
  // *done at 0. Callers must look at both.
  return Flat::Get<COxaSession>(session, done, [&](COxaSession& s) { return s.WaitUntilDone(timeout) ? 1 : 0; });
}

int32_t OxaDaqStopSession(OxaDaqHandle session) {
  return With<COxaSession>(session, [](COxaSession& s) { s.Stop(); });
}

int32_t OxaDaqCleanUpSession(OxaDaqHandle session) {
  return With<COxaSession>(session, [](COxaSession& s) { s.CleanUp(); });
}

int32_t OxaDaqSetSessionCustomProperty(OxaDaqHandle session, const char* name, int32_t size, void* value) {
  // The size and the pointer go on as given, so the caller must own at least `size` readable bytes
  // at `value`.
  return WithProperty(session, name, size, value, [&](COxaSession& s) { s.SetCustomProperty(name, size, value); });
}

int32_t OxaDaqGetSessionCustomProperty(OxaDaqHandle session, const char* name, int32_t size, void* value) {
  return WithProperty(session, name, size, value, [&](COxaSession& s) { s.GetCustomProperty(name, size, value); });
}

int32_t OxaDaqGetDeviceHandle(OxaDaqHandle session, OxaDaqHandle* device) {
  // The session is not handed over with the handle: what is returned here is not in the owned map,
  // and OxaDaqCloseSession refuses it.
  return GetHandle(session, device, [](COxaSession& s) { return s.GetDevice(); });
}

int32_t OxaDaqGetTimingHandle(OxaDaqHandle session, OxaDaqHandle* timing) {
  return GetHandle(session, timing, [](COxaSession& s) { return s.GetTiming(); });
}

int32_t OxaDaqGetDataStreamHandle(OxaDaqHandle session, OxaDaqHandle* stream) {
  return GetHandle(session, stream, [](COxaSession& s) { return s.GetDataStream(); });
}

int32_t OxaDaqGetStartTriggerHandle(OxaDaqHandle session, OxaDaqHandle* trigger) {
  return GetHandle(session, trigger, [](COxaSession& s) { return s.GetStartTrigger(); });
}

int32_t OxaDaqGetStopTriggerHandle(OxaDaqHandle session, OxaDaqHandle* trigger) {
  return GetHandle(session, trigger, [](COxaSession& s) { return s.GetStopTrigger(); });
}

int32_t OxaDaqGetNumberOfChannels(OxaDaqHandle session, int32_t* count) {
  return Flat::Get<COxaSession>(session, count, [](COxaSession& s) { return s.GetNumberOfChannels(); });
}

int32_t OxaDaqGetChannelHandle(OxaDaqHandle session, int32_t index, OxaDaqHandle* channel) {
  // The index is not tested here; GetChannel decides what a bad one does, and if it throws,
  // *channel stays unwritten.
  return GetHandle(session, channel, [&](COxaSession& s) { return s.GetChannel(index); });
}

int32_t OxaDaqReadRawData16(OxaDaqHandle session, int32_t /*reserved*/, int32_t scans, uint16_t* buffer) {
  // The null last argument is the listener: without one the transfer is synchronous. The uint16_t
  // pointer selects the 16-bit overload of ReadRawData, so changing the lambda's type changes the
  // transfer.
  return Data(session, scans, buffer, [](COxaDataStream& d, int32_t n, uint16_t* b) { d.ReadRawData(n, b, nullptr); });
}

int32_t OxaDaqReadRawData32(OxaDaqHandle session, int32_t /*reserved*/, int32_t scans, uint32_t* buffer) {
  return Data(session, scans, buffer, [](COxaDataStream& d, int32_t n, uint32_t* b) { d.ReadRawData(n, b, nullptr); });
}

int32_t OxaDaqReadScaledData(OxaDaqHandle session, int32_t /*reserved*/, int32_t scans, double* buffer) {
  return Data(session, scans, buffer, [](COxaDataStream& d, int32_t n, double* b) { d.ReadScaledData(n, b, nullptr); });
}

int32_t OxaDaqWriteRawData16(OxaDaqHandle session, int32_t /*reserved*/, int32_t scans, uint16_t* buffer) {
  return Data(session, scans, buffer, [](COxaDataStream& d, int32_t n, uint16_t* b) { d.WriteRawData(n, b, nullptr); });
}

int32_t OxaDaqWriteRawData32(OxaDaqHandle session, int32_t /*reserved*/, int32_t scans, uint32_t* buffer) {
  return Data(session, scans, buffer, [](COxaDataStream& d, int32_t n, uint32_t* b) { d.WriteRawData(n, b, nullptr); });
}

int32_t OxaDaqWriteScaledData(OxaDaqHandle session, int32_t /*reserved*/, int32_t scans, double* buffer) {
  // The same path as the reads, with the buffer as the source; it needs to stay valid only until
  // the call returns.
  return Data(session, scans, buffer, [](COxaDataStream& d, int32_t n, double* b) { d.WriteScaledData(n, b, nullptr); });
}

}  // extern "C"
