/*
 * Tells the engine which boards exist and opens device objects on them. AdaptorInfo lists the
 * boards of two drivers with a constructor text for each subsystem a board has. OpenDevice turns
 * the engine's one optional parameter into a resource string, finds the device and lets the
 * requested interface choose the class to create. TranslateError supplies the text for an error
 * code. The methods keep no state between calls.
 */
#include "OxadaqmAdapt.h"

#include <cctype>
#include <memory>

#include <oxadaq/OxaDeviceEnumerator.h>
#include <oxadaq/OxaException.h>

#include "AdaptorErrors.h"
#include "AnalogInputDevice.h"
#include "AnalogOutputDevice.h"
#include "DigitalIODevice.h"
#include "OxadaqmDevices.h"
#include "OxadaqmLibrary.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaDevice;
using OxaDaq::COxaDeviceEnumerator;

// The longest resource string the framework is asked for; a longer one could only be cut into
// the name of another device.
constexpr std::size_t kMaxResource = 127;

std::string Constructor(const char* function, const std::string& resource) {
  return std::string(function) + "('" + kAdaptorName + "'," + resource + ")";
}

template <class Device>
HRESULT OpenAs(REFIID iid, IUnknown* engine, COxaDevice* device, void** out) {
  // This pointer owns the new object until QueryInterface gives the caller a reference of its own,
  // so the object is released on return if Open fails or the class lacks the interface. The cast
  // below holds because Create made a Device.
  com::ComPtr<ImwDevice> object;
  if (HRESULT hr = com::ComObject<Device>::Create(nullptr, ImwDevice::iid, object.PutVoid()); FAILED(hr)) return hr;
  if (HRESULT hr = static_cast<Device*>(object.Get())->Open(engine, device); FAILED(hr)) return hr;
  return object->QueryInterface(iid, out);
}

}  // namespace

HRESULT OxadaqmAdapt::AdaptorInfo(IPropContainer* info) {
  if (!info) return E_POINTER;
  const HwInfoWriter writer(info);
  if (HRESULT hr = writer.Put("adaptorname", kAdaptorName); FAILED(hr)) return hr;
  // The address of an object in this module leads to this library's own path, not to that of the
  // host process.
  const std::string path = com::ModulePath(reinterpret_cast<const void*>(&kOxadaqmLibrary));
  if (HRESULT hr = writer.Put("adaptordllname", path); FAILED(hr)) return hr;
  try {
    std::vector<COxaDevice*> boards;
    // The driver enumerations live for this call only; their devices stay with the drivers.
    const COxaDeviceEnumerator simu("simu", "");
    const COxaDeviceEnumerator corvane("corvane", "");
    for (const COxaDeviceEnumerator* e : {&simu, &corvane})
      for (int i = 0; i < e->GetNumberOfDevices(); ++i)
        if (COxaDevice* d = e->GetDevice(i)) boards.push_back(d);

    std::vector<std::string> names, constructors, ids;
    for (COxaDevice* d : boards) {
      const std::string resource = d->GetResourceName();
      names.push_back(d->GetDeviceName());
      ids.push_back(resource);
      // Each board adds exactly three entries, in the order analog input, analog output, digital
      // I/O, because PutTable reads them as rows of three. An absent subsystem leaves an empty
      // text to hold its place: a board with digital channels only gives two empty texts and then
      // its digitalio text.
      constructors.push_back(d->GetNumberOfAIChannels() > 0 ? Constructor("analoginput", resource) : "");
      constructors.push_back(d->GetNumberOfAOChannels() > 0 ? Constructor("analogoutput", resource) : "");
      constructors.push_back(d->GetNumberOfDIChannels() > 0 || d->GetNumberOfDOChannels() > 0
                                 ? Constructor("digitalio", resource)
                                 : "");
    }
    if (HRESULT hr = writer.Put("boardnames", std::span<const std::string>(names)); FAILED(hr)) return hr;
    if (HRESULT hr = writer.PutTable("objectconstructorname", boards.size(), 3, constructors); FAILED(hr)) return hr;
    return writer.Put("installedboardids", std::span<const std::string>(ids));
  } catch (const OxaDaq::COxaException& e) {
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT OxadaqmAdapt::OpenDevice(REFIID deviceIid, LONG nParams, VARIANT* params, REFIID, IUnknown* engine,
                                 void** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if (nParams > 1) return ReportClassError(CLSID_OxadaqmAdapt, "Too many input arguments to OXADAQ constructor.");
  if (nParams < 0 || (nParams == 1 && !params)) return E_INVALIDARG;
  try {
    std::string resource;
    if (nParams == 1) {
      com::Variant text;
      if (HRESULT hr = VariantChangeType(&text, &params[0], 0, VT_BSTR); FAILED(hr)) return hr;
      const std::string given = com::ToUtf8(text.bstrVal);
      // isdigit and ispunct are defined only for unsigned char values and EOF, so the cast keeps
      // UTF-8 bytes above 127 from going in as negative numbers.
      const unsigned char first = given.empty() ? 0 : static_cast<unsigned char>(given[0]);
      if (std::isdigit(first)) resource = "simu://Dev" + given;
      else if (std::ispunct(first)) return OxaDaq::OXADAQ_ERR_DEVICE_NOT_FOUND;
      else resource = given;
    }
    // The limit applies after the prefix, whose 10 characters count too: a text that starts with a
    // digit may have at most 117.
    if (resource.size() > kMaxResource) return OxaDaq::OXADAQ_ERR_BAD_RESOURCE;
    COxaDevice* found = COxaDeviceEnumerator::GetDeviceFromResource(resource);
    if (!found) return OxaDaq::OXADAQ_ERR_DEVICE_NOT_FOUND;
    // The interface asked for decides the class, and OpenAs then queries the new object for that
    // same interface.
    if (deviceIid == ImwInput::iid) return OpenAs<OxadaqmAin>(deviceIid, engine, found, device);
    if (deviceIid == ImwOutput::iid) return OpenAs<OxadaqmAout>(deviceIid, engine, found, device);
    if (deviceIid == ImwDIO::iid) return OpenAs<OxadaqmDIO>(deviceIid, engine, found, device);
    return E_FAIL;
  } catch (const OxaDaq::COxaException& e) {
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT OxadaqmAdapt::TranslateError(HRESULT code, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  const std::string known = FrameworkErrorText(code);
  // An empty text means the framework has none for this code; the code then falls through to
  // GetErrorText, whose text goes out without the prefix.
  if (!known.empty()) {
    *text = com::AllocBstr(std::string(kErrorPrefix) + known);
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  const ErrorText fallback = GetErrorText(code);
  *text = com::AllocBstr(fallback.text);
  if (!*text) return E_OUTOFMEMORY;
  return fallback.count;
}

}  // namespace oxadaqm
