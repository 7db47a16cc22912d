/*
 * Answers the engine's two main questions: which boards there are, and give me a device object for
 * one of them. AdaptorInfo copies the lists that EnumerateBoards built into the engine's
 * container. OpenDevice checks the board index, opens the adapter on its first use and then makes
 * the input, output or digital object the engine asked for. The adapter's handle and its opened
 * mark live in the shared board table, so later objects of the same board reuse them.
 */
#include "CoImwAdaptor.h"

#include "BoardTable.h"
#include "CoImwDIO.h"
#include "CoImwInput.h"
#include "CoImwOutput.h"
#include "DaqComObject.h"
#include "TCorvaneException.h"

namespace corvane {
namespace {

using apps::TCorvaneException;

// An empty list still yields an array, of length zero, and skips the element access. Otherwise
// each element is a newly allocated BSTR stored in the array.
com::Variant StringList(const std::vector<std::string>& values) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(values.size()));
  if (psa && !values.empty()) {
    com::SafeArrayData<BSTR> d(psa);
    if (d.data())
      for (std::size_t i = 0; i < values.size(); ++i) d[i] = com::AllocBstr(values[i]);
  }
  return com::Variant::Array(psa, VT_BSTR);
}

}  // namespace

HRESULT CoImwAdaptor::AdaptorInfo(IPropContainer* info) {
  if (!info) return E_POINTER;
  const BoardTable& t = Boards();
  const struct {
    const char* name;
    com::Variant value;
  } members[] = {{"AdaptorDllName", com::Variant::Str("corvane.dll")},
                 {"AdaptorName", com::Variant::Str("Corvane")},
                 {"InstalledBoardIds", StringList(t.installedBoardIds)},
                 {"BoardNames", StringList(t.boardNames)},
                 {"ObjectConstructorName", StringList(t.objectConstructorName)}};
  // The first member that cannot be put ends the call with its code; those put before it stay in
  // the container.
  for (const auto& m : members)
    if (HRESULT hr = PutMember(info, m.name, m.value); FAILED(hr)) return hr;
  return S_OK;
}

// Refusals come back as failures with no object: a board index outside the table
// (E_INVALIDARG), and a board of the wrong class or an object that could not be made (E_FAIL),
// each after its message. A failed adapter open answers E_ABORT.
HRESULT CoImwAdaptor::OpenDevice(REFIID deviceIid, LONG nParams, VARIANT* params, REFIID, IUnknown* engine,
                                 void** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  BoardTable& t = Boards();
  LONG index = 0;
  // Any other number of parameters leaves the index at 0, the first board.
  if (nParams == 1) {
    // The conversion also takes a number given as text, so the id "1" from InstalledBoardIds
    // selects board 1.
    com::Variant number;
    if (!params || FAILED(VariantChangeType(&number, &params[0], 0, VT_I4))) {
      ShowText("Invalid board number");
      return E_INVALIDARG;
    }
    index = number.lVal;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= t.entries.size()) {
    ShowText("Invalid board number");
    return E_INVALIDARG;
  }
  AdapterEntry& entry = t.entries[static_cast<std::size_t>(index)];
  try {
    // The adapter is opened once for all its device objects. It stays open when one of them goes
    // away, until TeardownBoards closes it.
    if (!entry.opened) {
      if (!_CvAdapterOpen(static_cast<DWORD>(index), &t.error, &t.handles[static_cast<std::size_t>(index)]))
        Fail("_CvAdapterOpen ", t.error);
      entry.opened = 1;
    }
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
  try {
    const CvBoardClass boardClass = entry.info.board_class;
    com::ComPtr<ImwDevice> object;
    // A board of class 0x10 passes the output mask 0x9F but not the input mask 0x8F. Digital
    // objects have no class gate here.
    if (deviceIid == ImwInput::iid) {
      if (!(boardClass & kClassesWithAnalogIn)) throw TCorvaneException("Wrong board type", 0);
      if (HRESULT hr = MakeDevice<CoImwInput>(engine, index, object); FAILED(hr)) return hr;
    } else if (deviceIid == ImwOutput::iid) {
      if (!(boardClass & kClassesWithAnalogOut)) throw TCorvaneException("Wrong board type", 0);
      if (HRESULT hr = MakeDevice<CoImwOutput>(engine, index, object); FAILED(hr)) return hr;
    } else if (deviceIid == ImwDIO::iid) {
      if (HRESULT hr = MakeDevice<CoImwDIO>(engine, index, object); FAILED(hr)) return hr;
    } else {
      return E_NOINTERFACE;
    }
    // QueryInterface takes the caller's own reference; the local pointer drops its reference on
    // return.
    return object->QueryInterface(ImwDevice::iid, device);
  } catch (const std::exception& e) {
    ShowException(e);
    return E_FAIL;
  }
}

HRESULT CoImwAdaptor::TranslateError(HRESULT, BSTR* text) {
  if (text) *text = nullptr;
  return S_OK;
}

}  // namespace corvane
