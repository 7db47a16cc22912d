// Connection points: an object's outgoing (event) interface, the sinks connected to it, and
// firing into them outside the object's lock.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <span>
#include <vector>

#include "com/api.h"
#include "com/ptr.h"

namespace com {

// One connection point, a member of its container object: its references are the
// container's, so it lives exactly as long as the container.
class COM_API ConnectionPoint final : public IConnectionPoint {
 public:
  // Pointer: the point keeps a reference on each sink. GlobalTable: each sink is kept in the
  // process's Global Interface Table and fetched from it for every firing.
  enum class Keep : std::uint8_t { Pointer, GlobalTable };

  ConnectionPoint(IConnectionPointContainer& container, const IID& eventIid,
                  Keep keep = Keep::Pointer);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  ~ConnectionPoint();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  // The sink must answer the event interface, else CONNECT_E_CANNOTCONNECT.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  // CONNECT_E_NOCONNECTION for an unknown cookie. Once it returns, the sink is called no more:
  // a call into it that another thread is making is waited for.
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  [[nodiscard]] const IID& EventIid() const { return eventIid_; }
  [[nodiscard]] std::size_t Count() const;
  // The sinks connected now (as their event interface), each with a reference of its own.
  [[nodiscard]] std::vector<ComPtr<IUnknown>> Sinks() const;
  // Calls the event id on every sink connected when firing starts and still connected when
  // its turn comes, one after another, none under the lock; each sink gets its own copy of
  // args (given in declaration order), cleared when it returns. A sink's failure is dropped
  // and does not stop the others. Returns how many sinks were called.
  std::size_t Fire(DISPID id, std::span<const VARIANT> args = {}) const;
  std::size_t Fire(DISPID id, const VARIANT& arg) const { return Fire(id, std::span<const VARIANT>(&arg, 1)); }
  // Releases every sink (an object does this when it is closed down), after the calls into
  // them that other threads are making.
  void DisconnectAll();

 private:
  // The calls being made into one sink now, and by which threads.
  struct InFlight {
    std::vector<std::thread::id> callers;
  };
  struct Connection {
    DWORD cookie;
    IUnknown* sink;     // Keep::Pointer: one reference
    DWORD tableCookie;  // Keep::GlobalTable
    std::shared_ptr<InFlight> inFlight;
  };
  ComPtr<IUnknown> Resolve(DWORD tableCookie) const;
  // Waits (holding lock) until only the calling thread's own calls into c are left.
  void AwaitCalls(std::unique_lock<std::mutex>& lock, const Connection& c) const;
  void Release(const Connection& c) const;

  IConnectionPointContainer& container_;
  const IID eventIid_;
  const Keep keep_;
  mutable std::mutex mutex_;  // guards connections_, nextCookie_ and the calls in flight
  mutable std::condition_variable callsDone_;
  std::vector<Connection> connections_;
  DWORD nextCookie_ = 1;
};

// IConnectionPointContainer with one connection point, for an implementation class to derive
// from (its IUnknown comes from ComObject).
class COM_API ConnectionPointContainer : public IConnectionPointContainer {
 public:
  explicit ConnectionPointContainer(const IID& eventIid,
                                    ConnectionPoint::Keep keep = ConnectionPoint::Keep::Pointer);
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  ConnectionPoint& Point() { return point_; }
  const ConnectionPoint& Point() const { return point_; }

 private:
  ConnectionPoint point_;
};

}  // namespace com
