// What every reader class shares: the bound stream, and two workers (one for single-scan, one
// for multiple-scan requests) that sleep on their events, read from the bound stream and fire
// the data into the connected sinks.
//
// A request holds a reference on the reader until its worker has served it, so the reader
// cannot be freed under a worker that is reading or firing; when that reference is the last
// one, the reader is destroyed on the worker, after the firing, and the worker touches it no
// more. A wake-up without a request's reference (the request was already served by the read
// before) reads nothing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <oxaplugin/OxaOs.h>

#include "OxaAxStream.h"

namespace oxadaqax {

class CReaderWorkers {
 public:
  CReaderWorkers(const CReaderWorkers&) = delete;
  CReaderWorkers& operator=(const CReaderWorkers&) = delete;

  HRESULT BindStream(IOxaDataStream** stream) { return stream_.Bind(stream); }
  // Starts the workers once the object is whole (before anyone can reach it); E_OUTOFMEMORY
  // when a thread cannot be made.
  HRESULT FinalConstruct();

 protected:
  enum class Request { Single, Multiple };
  CReaderWorkers();
  // Stops and joins both workers (except the one the destruction runs on).
  virtual ~CReaderWorkers();

  // Notes a request (a multiple one with its count and orientation) and wakes its worker.
  void Post(Request request);
  void Post(int numScans, const VARIANT* transpose);

  // The reader's own references, taken for a request.
  virtual ULONG AddRefReader() = 0;
  virtual ULONG ReleaseReader() = 0;
  // Reads one request's data from the stream and fires it; runs on the request's worker, with
  // the stream active.
  virtual void Serve(IOxaDataStream& stream, Request request, int numScans, const VARIANT& orientation) = 0;

  BoundStream stream_;

 private:
  struct Worker {
    COxaOsEvent wake;
    std::atomic<bool> run{true};
    std::atomic<bool> holdsReference{false};
    std::unique_ptr<COxaOsThread> thread;
  };
  struct Start {
    CReaderWorkers* reader;
    Request request;
  };
  static int Loop(void* start);
  // False once the reader is gone (it was destroyed by the request's own release).
  bool ServeOnce(Request request);
  Worker& WorkerOf(Request r) { return r == Request::Single ? single_ : multiple_; }

  Worker single_;
  Worker multiple_;
  Start singleStart_{this, Request::Single};
  Start multipleStart_{this, Request::Multiple};
  std::mutex pendingMutex_;  // the last multiple-scan request's parameters
  int pendingScans_ = 0;
  com::Variant pendingOrientation_;
};

// True while any reader's worker thread still runs code of this library.
bool ReaderWorkersRunning();

}  // namespace oxadaqax
