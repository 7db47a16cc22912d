// Connection points, their enumerators and firing outside the lock.
#include "com/connection.h"

#include <algorithm>

#include "com/object.h"
#include "com/variant.h"
#include "git.h"

namespace com {

namespace {

// A snapshot of the connections when the enumerator was made, each sink with a reference.
class ConnectionEnumerator : public IEnumConnections {
 public:
  using Interfaces = com::Interfaces<IEnumConnections>;
  // The start position is a parameter so that Clone can hand on the current one.
  ConnectionEnumerator(std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items, std::size_t at)
      : items_(std::move(items)), at_(at) {}

  HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    // Without fetched the caller couldn't tell how many of several entries were filled, so it may
    // be null only when at most one is asked for.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n].dwCookie = items_[at_].first;
      out[n].pUnk = items_[at_].second.Get();
      // Each entry handed out carries its own reference, which the caller must release. It is
      // independent of the one the snapshot holds.
      out[n].pUnk->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Clamped to the end: with 3 items at position 1, Skip(5) finds 2 left, moves to 3 and returns
    // S_FALSE.
    const std::size_t left = items_.size() - at_;
    at_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnections** out) override {
    return ComObject<ConnectionEnumerator>::Create(nullptr, IID_IEnumConnections,
                                                   reinterpret_cast<void**>(out), items_, at_);
  }

 private:
  std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items_;
  std::size_t at_;
};

// Enumerates a list of exactly one connection point, so done_ is the whole position: false before
// the point, true after it.
class PointEnumerator : public IEnumConnectionPoints {
 public:
  using Interfaces = com::Interfaces<IEnumConnectionPoints>;
  PointEnumerator(ComPtr<IConnectionPoint> point, bool done) : point_(std::move(point)), done_(done) {}

  HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && !done_) {
      out[0] = point_.Get();
      out[0]->AddRef();
      done_ = true;
      n = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (count == 0) return S_OK;
    const bool had = !done_;
    done_ = true;
    // Only a skip of one from the start is fully met. Skip(2) also moves to the end, but reports
    // S_FALSE.
    return had && count == 1 ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    done_ = false;
    return S_OK;
  }
  HRESULT Clone(IEnumConnectionPoints** out) override {
    return ComObject<PointEnumerator>::Create(nullptr, IID_IEnumConnectionPoints,
                                              reinterpret_cast<void**>(out), point_, done_);
  }

 private:
  ComPtr<IConnectionPoint> point_;
  bool done_;
};

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container, const IID& eventIid, Keep keep)
    : container_(container), eventIid_(eventIid), keep_(keep) {}

// Connections still open at destruction are released here, after any calls that other threads have
// running in them.
ConnectionPoint::~ConnectionPoint() { DisconnectAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The point has no count of its own: it is a member of its container, so a reference to the point
// has to keep the whole container alive.
ULONG ConnectionPoint::AddRef() { return container_.AddRef(); }
ULONG ConnectionPoint::Release() { return container_.Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = eventIid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = &container_;
  container_.AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  ComPtr<IUnknown> events;
  // The sink is asked for the event interface before the mutex is taken, since this runs the
  // sink's own code, which may call back into this object.
  if (FAILED(sink->QueryInterface(eventIid_, events.PutVoid()))) return CONNECT_E_CANNOTCONNECT;
  Connection c{0, nullptr, 0, std::make_shared<InFlight>()};
  if (keep_ == Keep::GlobalTable) {
    ComPtr<IGlobalInterfaceTable> table = ComPtr<IGlobalInterfaceTable>::Attach(GlobalTable());
    if (!table) return E_OUTOFMEMORY;
    // In this mode only the table's cookie is kept and c.sink stays null; the other methods tell
    // the two kinds apart by that. The local reference in events ends with this function.
    if (HRESULT hr = table->RegisterInterfaceInGlobal(events.Get(), eventIid_, &c.tableCookie); FAILED(hr))
      return hr;
  } else {
    // The reference moves into a raw pointer that nothing frees by itself. Release(const
    // Connection&) gives it back.
    c.sink = events.Detach();
  }
  std::lock_guard lock(mutex_);
  // Zero is passed over when the counter wraps, so it never names a connection; a caller sees it
  // only when Advise failed.
  if (nextCookie_ == 0) nextCookie_ = 1;
  c.cookie = nextCookie_++;
  connections_.push_back(c);
  *cookie = c.cookie;
  return S_OK;
}

// Call with the lock held. The wait gives it up while blocked, which Fire needs in order to take
// its mark away. The list can change meanwhile, so c must be a copy outside connections_, as both
// callers pass. Marks of the current thread don't count, otherwise a sink disconnecting itself
// during an event would wait for its own call to end.
void ConnectionPoint::AwaitCalls(std::unique_lock<std::mutex>& lock, const Connection& c) const {
  const std::thread::id self = std::this_thread::get_id();
  // A sink that disconnects itself from inside its own call is not waited for.
  callsDone_.wait(lock, [&] {
    for (const std::thread::id& caller : c.inFlight->callers)
      if (caller != self) return false;
    return true;
  });
}

// Undoes what Advise stored, for either way of keeping a sink. This overload is not the COM
// Release above, which counts references to the container.
void ConnectionPoint::Release(const Connection& c) const {
  if (c.sink) {
    c.sink->Release();
    return;
  }
  ComPtr<IGlobalInterfaceTable> table = ComPtr<IGlobalInterfaceTable>::Attach(GlobalTable());
  if (table) (void)table->RevokeInterfaceFromGlobal(c.tableCookie);
}

// The caller must not hold a lock that a running event call needs, because this waits until the
// calls of other threads into the sink are over.
HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  Connection gone{};
  {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.cookie == cookie; });
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    gone = *it;
    // Erased before the wait, so no Fire can find the connection from here on and the set of calls
    // to wait for can only shrink.
    connections_.erase(it);
    AwaitCalls(lock, gone);
  }
  // Released outside the lock: a sink's release may call back into this object.
  Release(gone);
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    connections = connections_;
    // Copying a Connection copies only the raw pointer. The extra reference has to be taken under
    // the lock, before an Unadvise can release the sink; Attach below takes it over.
    for (const Connection& c : connections)
      if (c.sink) c.sink->AddRef();
  }
  std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items;
  for (const Connection& c : connections) {
    ComPtr<IUnknown> sink = c.sink ? ComPtr<IUnknown>::Attach(c.sink) : Resolve(c.tableCookie);
    // An entry that the global table no longer resolves is left out of the snapshot.
    if (sink) items.emplace_back(c.cookie, std::move(sink));
  }
  return ComObject<ConnectionEnumerator>::Create(nullptr, IID_IEnumConnections,
                                                 reinterpret_cast<void**>(out), std::move(items),
                                                 std::size_t{0});
}

std::size_t ConnectionPoint::Count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

// Gives an empty pointer when there is no table or the cookie has been revoked, so callers test
// the result. They call it without holding mutex_.
ComPtr<IUnknown> ConnectionPoint::Resolve(DWORD tableCookie) const {
  ComPtr<IUnknown> sink;
  ComPtr<IGlobalInterfaceTable> table = ComPtr<IGlobalInterfaceTable>::Attach(GlobalTable());
  if (table) (void)table->GetInterfaceFromGlobal(tableCookie, eventIid_, sink.PutVoid());
  return sink;
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
  std::vector<DWORD> tableCookies;
  std::vector<ComPtr<IUnknown>> sinks;
  {
    std::lock_guard lock(mutex_);
    for (const Connection& c : connections_) {
      if (c.sink) sinks.emplace_back(c.sink);
      else tableCookies.push_back(c.tableCookie);
    }
  }
  // Entries of the table are fetched outside the lock; one revoked meanwhile is skipped.
  for (DWORD tableCookie : tableCookies)
    if (ComPtr<IUnknown> sink = Resolve(tableCookie)) sinks.push_back(std::move(sink));
  return sinks;
}

// Works from a snapshot of cookies, so sinks may connect and disconnect during the firing: one
// added meanwhile is not called, and one removed before its turn is skipped. The result counts the
// sinks invoked, whatever their Invoke returned.
std::size_t ConnectionPoint::Fire(DISPID id, std::span<const VARIANT> args) const {
  std::vector<DWORD> cookies;
  {
    std::lock_guard lock(mutex_);
    for (const Connection& c : connections_) cookies.push_back(c.cookie);
  }
  const std::thread::id self = std::this_thread::get_id();
  std::size_t called = 0;
  for (DWORD cookie : cookies) {
    // Under the lock: the sink, if it is still connected, and the mark of this call, which
    // Unadvise waits for.
    ComPtr<IUnknown> sink;
    std::shared_ptr<InFlight> flight;
    DWORD tableCookie = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(connections_.begin(), connections_.end(),
                             [&](const Connection& c) { return c.cookie == cookie; });
      if (it == connections_.end()) continue;
      if (it->sink) sink = ComPtr<IUnknown>(it->sink);
      tableCookie = it->tableCookie;
      flight = it->inFlight;
      // Marked before the lock is dropped. Otherwise Unadvise could find no call running and
      // release the sink just before it is called.
      flight->callers.push_back(self);
    }
    if (!sink) sink = Resolve(tableCookie);
    ComPtr<IDispatch> dispatch;
    if (sink && SUCCEEDED(sink.As(dispatch))) {
      // Fresh copies for each sink, so one that alters its arguments doesn't change what the next
      // receives. For args a, b, c the array holds c, b, a.
      std::vector<Variant> copies(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) {
        // The argument list is last first; a copy that fails travels as an error variant.
        Variant& slot = copies[args.size() - 1 - i];
        const HRESULT hr = VariantCopy(&slot, &args[i]);
        if (FAILED(hr)) slot = Variant::Error(hr);
      }
      // The vector is passed on as an array of VARIANT, which works only while Variant adds no
      // size of its own.
      static_assert(sizeof(Variant) == sizeof(VARIANT));
      DISPPARAMS params{copies.empty() ? nullptr : static_cast<VARIANT*>(copies.data()), nullptr,
                        static_cast<UINT>(copies.size()), 0};
      (void)dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                             nullptr, nullptr);
      ++called;
    }
    // The references go before the mark: after Unadvise nothing of this call touches the sink.
    dispatch.Reset();
    sink.Reset();
    {
      std::lock_guard lock(mutex_);
      auto& callers = flight->callers;
      // Removes a single mark. If a sink fires the same point again, its thread is listed twice,
      // and the outer call's mark must survive the end of the inner one.
      callers.erase(std::find(callers.begin(), callers.end(), self));
    }
    // All waiters are woken because they share one condition variable while each watches its own
    // connection.
    callsDone_.notify_all();
  }
  return called;
}

void ConnectionPoint::DisconnectAll() {
  std::vector<Connection> gone;
  {
    std::unique_lock lock(mutex_);
    // Emptying the list first keeps new calls from starting, as in Unadvise. The sinks are then
    // released without the lock.
    gone.swap(connections_);
    for (const Connection& c : gone) AwaitCalls(lock, c);
  }
  for (const Connection& c : gone) Release(c);
}

// The container isn't fully built when it passes itself here; the point's constructor only stores
// the reference.
ConnectionPointContainer::ConnectionPointContainer(const IID& eventIid, ConnectionPoint::Keep keep)
    : point_(*this, eventIid, keep) {}

HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  // The ComPtr to the point counts on the container, so the enumerator keeps the container alive.
  return ComObject<PointEnumerator>::Create(nullptr, IID_IEnumConnectionPoints,
                                            reinterpret_cast<void**>(out),
                                            ComPtr<IConnectionPoint>(&point_), false);
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A container offers a single event interface; any other identifier is refused.
  if (!(iid == point_.EventIid())) return CONNECT_E_NOCONNECTION;
  *out = &point_;
  point_.AddRef();
  return S_OK;
}

}  // namespace com
