#include "OxaAxReaderWorkers.h"

#include <thread>

namespace oxadaqax {
namespace {
std::atomic<int> g_workersRunning{0};
}  // namespace

bool ReaderWorkersRunning() { return g_workersRunning.load() > 0; }

CReaderWorkers::CReaderWorkers() {
  single_.thread = std::make_unique<COxaOsThread>();
  multiple_.thread = std::make_unique<COxaOsThread>();
}

HRESULT CReaderWorkers::FinalConstruct() {
  for (auto [w, start] : {std::pair{&single_, &singleStart_}, std::pair{&multiple_, &multipleStart_}}) {
    g_workersRunning.fetch_add(1);
    if (!w->thread->Start(&Loop, start)) {
      g_workersRunning.fetch_sub(1);
      return E_OUTOFMEMORY;  // the object is released, which ends a worker already started
    }
  }
  return S_OK;
}

CReaderWorkers::~CReaderWorkers() {
  for (Worker* w : {&single_, &multiple_}) {
    w->run.store(false);
    w->wake.Set();
    w->thread->Join();  // returns at once on the worker itself, which then leaves the reader alone
    w->thread.reset();
  }
}

void CReaderWorkers::Post(Request request) {
  Worker& w = WorkerOf(request);
  // Taken before it is published: the worker may serve and release it at once.
  (void)AddRefReader();
  if (w.holdsReference.exchange(true)) (void)ReleaseReader();  // a waiting request holds one already
  w.wake.Set();
}

void CReaderWorkers::Post(int numScans, const VARIANT* transpose) {
  com::Variant orientation;
  if (transpose) {
    if (const HRESULT hr = VariantCopy(&orientation, transpose); FAILED(hr)) {
      orientation.vt = VT_ERROR;
      orientation.scode = hr;
    }
  } else {
    orientation.vt = VT_ERROR;
    orientation.scode = DISP_E_PARAMNOTFOUND;
  }
  {
    std::lock_guard lock(pendingMutex_);
    pendingScans_ = numScans;
    std::swap(pendingOrientation_, orientation);
  }
  Post(Request::Multiple);
}

int CReaderWorkers::Loop(void* start) {
  const auto* s = static_cast<const Start*>(start);
  CReaderWorkers* reader = s->reader;
  const Request request = s->request;
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Worker& w = reader->WorkerOf(request);
  while (w.run.load()) {
    (void)w.wake.Wait(-1);
    if (!w.run.load()) break;
    if (!reader->ServeOnce(request)) break;  // the reader is gone: touch nothing of it
  }
  CoUninitialize();
  g_workersRunning.fetch_sub(1);
  return 0;
}

bool CReaderWorkers::ServeOnce(Request request) {
  Worker& w = WorkerOf(request);
  if (!w.holdsReference.exchange(false)) return true;
  if (com::ComPtr<IOxaDataStream> stream = stream_.Peek()) {
    // Only a stream of this server can say whether it runs; others are read synchronously only.
    const auto* own = dynamic_cast<const COxaDataStreamCom*>(stream.Get());
    if (own && own->IsStreamActive()) {
      int scans = 0;
      com::Variant orientation;
      if (request == Request::Multiple) {
        std::lock_guard lock(pendingMutex_);
        scans = pendingScans_;
        (void)VariantCopy(&orientation, &pendingOrientation_);
      }
      Serve(*stream.Get(), request, scans, orientation);
    }
  }
  return ReleaseReader() != 0;
}

}  // namespace oxadaqax
