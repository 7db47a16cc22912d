/*
 * Presents a device's digital channels to the engine as one row of numbered ports and moves single
 * scans between them and the engine's arrays. Opening fills two port maps; reads and writes go
 * through Prepare, which turns a port list into channels by those maps and keeps one session per
 * direction while the list repeats. Session building and transfers run inside FrameworkGuard, so
 * their failures return as HRESULTs. Property changes and scans hold the object's lock, which the
 * counters share. Open must succeed first, because the other calls use the device pointer and maps
 * it sets.
 */
#include "DigitalIODevice.h"

#include <algorithm>
#include <string>

#include <oxadaq/OxaError.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaWriters.h>

#include "AdaptorErrors.h"
#include "FrameworkCalls.h"
#include "OxadaqmLibrary.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaSession;

constexpr const char* kNotInput = "OxaDaq: The specified port is not an input port";
constexpr const char* kNotOutput = "OxaDaq: The specified port is not an output port";

// All lines of a port of `bits` lines; 32 lines fill the word.
LONG LineMask(std::int32_t bits) {
  // The shift is done in 64 bits because shifting a 32-bit word by 32 is undefined. 8 lines give
  // 256 - 1 = 255, 32 lines give 0xFFFFFFFF (-1 as a LONG), and a negative count is clamped to 0
  // and gives an empty mask.
  const std::uint64_t lines = static_cast<std::uint64_t>(std::clamp(bits, 0, 32));
  return static_cast<LONG>(static_cast<std::uint32_t>((std::uint64_t{1} << lines) - 1));
}

bool ScanWidthKnown(std::int32_t bytes) { return bytes == 2 || bytes == 4; }

}  // namespace

OxadaqmDIO::OxadaqmDIO() : counters_(*this, lock_) {}

OxadaqmDIO::~OxadaqmDIO() {
  // Each session has its own guard, so a stop that throws for the input neither leaves the
  // destructor nor keeps the output session from being ended.
  for (PortSession* s : {&input_, &output_}) (void)FrameworkGuard([&] {
      EndSession(s->session);
      return S_OK;
    });
  counters_.EndSessions();
}

HRESULT OxadaqmDIO::Open(IUnknown* engine, OxaDaq::COxaDevice* device) {
  // The base call comes first because it stores device_, which both later steps use.
  if (HRESULT hr = FrameworkDevice::Open(engine, device); FAILED(hr)) return hr;
  std::lock_guard hold(lock_);
  if (HRESULT hr = FrameworkGuard([&] { return WriteHardwareInformation(); }); FAILED(hr)) return hr;
  return FrameworkGuard([&] { return counters_.Create(*device_); });
}

HRESULT OxadaqmDIO::WriteHardwareInformation() {
  const HwInfoWriter info = HwInfo();
  const std::int32_t ndi = std::max(device_->GetNumberOfDIChannels(), 0);
  const std::int32_t ndo = std::max(device_->GetNumberOfDOChannels(), 0);
  const std::int32_t diBits = device_->GetDIResolution();
  const std::int32_t doBits = device_->GetDOResolution();
  if (HRESULT hr = info.Put("adaptorname", "oxadaq"); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("devicename", device_->GetDeviceName()); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("subsystemtype", "DigitalIO"); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("id", device_->GetResourceName()); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("totallines", static_cast<LONG>(diBits * ndi + doBits * ndo)); FAILED(hr)) return hr;

  // Port ids run on from inputs to outputs, while channel numbers restart at 0 for each direction.
  // With 2 input and 1 output channels, ports 0 and 1 map to DI 0 and 1, and port 2 maps to DO 0.
  for (LONG i = 0; i < ndi; ++i) inputPorts_[i] = i;
  for (LONG j = 0; j < ndo; ++j) outputPorts_[ndi + j] = j;

  const auto ports = static_cast<std::size_t>(ndi + ndo);
  std::vector<LONG> column(ports);
  // The returned span looks into the shared column, so each result must be handed to Put before
  // the next call overwrites it. With 2 inputs and 1 output, the directions are 0, 0, 1.
  auto byPort = [&](LONG input, LONG output) {
    std::fill(column.begin(), column.begin() + ndi, input);
    std::fill(column.begin() + ndi, column.end(), output);
    return std::span<const LONG>(column);
  };
  if (HRESULT hr = info.Put("portdirections", byPort(0, 1)); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("portlinemasks", byPort(LineMask(diBits), LineMask(doBits))); FAILED(hr)) return hr;
  for (std::size_t p = 0; p < ports; ++p) column[p] = static_cast<LONG>(p);
  if (HRESULT hr = info.Put("portids", std::span<const LONG>(column)); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("portlineconfig", byPort(0, 0)); FAILED(hr)) return hr;
  if (HRESULT hr = info.Put("vendordriverdescription", "Oxa Data Acquisition Driver"); FAILED(hr)) return hr;
  return info.Put("vendordriverversion", "Version 1.0a");
}

HRESULT OxadaqmDIO::SetProperty(LONG user, VARIANT* value) {
  std::lock_guard hold(lock_);
  // The base loads the value into the handle's cache, where Changed expects it, so this order
  // matters. It takes the same lock again, which works because the lock is recursive.
  if (HRESULT hr = FrameworkDevice::SetProperty(user, value); FAILED(hr)) return hr;
  return counters_.Changed(HandleOf(user));
}

HRESULT OxadaqmDIO::Prepare(PortSession& s, LONG count, const LONG* ports, bool input) {
  // Order counts as well as length: 0, 1 and 1, 0 are different lists. Callers pass at least one
  // port, so a cleared list never matches and forces a build.
  if (std::equal(ports, ports + count, s.ports.begin(), s.ports.end())) return S_OK;
  s.ports.clear();  // until the new session stands
  const std::map<LONG, LONG>& map = input ? inputPorts_ : outputPorts_;
  std::vector<LONG> channels;
  for (LONG i = 0; i < count; ++i) {
    const auto found = map.find(ports[i]);
    // Stopping at the first unknown port leaves channels shorter than count, which the guarded
    // block below turns into the error.
    if (found == map.end()) break;
    channels.push_back(found->second);
  }
  return FrameworkGuard([&] {
    // The old session goes first, since its reservation lasts until it is deleted and the new list
    // may share ports with it.
    EndSession(s.session);
    s.session = std::make_unique<COxaSession>();
    // One channel per listed port, so that a scan holds the ports in the list's order.
    if (channels.size() < static_cast<std::size_t>(count)) return ReportClassError(CLSID_OxadaqmDIO, input ? kNotInput : kNotOutput);
    const std::string resource = device_->GetResourceName() + (input ? "/Di" : "/Do");
    for (const LONG channel : channels) {
      if (input) s.session->CreateDIChannel(resource + std::to_string(channel));
      else s.session->CreateDOChannel(resource + std::to_string(channel));
    }
    s.session->ConfigureTimingForSimpleIO();
    s.channels = std::move(channels);
    s.narrow.assign(s.channels.size(), 0);
    s.wide.assign(s.channels.size(), 0);
    // The list is stored last: if an earlier step throws, it is still empty and the next call
    // builds the session again.
    s.ports.assign(ports, ports + count);
    return S_OK;
  });
}

HRESULT OxadaqmDIO::ReadValues(LONG count, LONG* ports, ULONG* data) {
  if (!data) return E_FAIL;
  if (count < 1 || !ports) return E_INVALIDARG;
  std::lock_guard hold(lock_);
  const std::int32_t bytes = device_->GetDIDataSize();
  if (!ScanWidthKnown(bytes)) return OxaDaq::OXADAQ_ERR_DATA_TYPE;
  if (HRESULT hr = Prepare(input_, count, ports, true); FAILED(hr)) return hr;
  return FrameworkGuard([&] {
    OxaDaq::COxaDigitalReader reader(input_.session->GetDataStream());
    // ULONG has 32 bits, so a 4-byte scan lands straight in the caller's array, which must hold
    // count words. A 2-byte scan goes through narrow, and the copy widens each sample with zeros.
    if (bytes == 4) {
      reader.ReadSingleScan(data);
    } else {
      reader.ReadSingleScan(input_.narrow.data());
      std::copy(input_.narrow.begin(), input_.narrow.end(), data);
    }
    return S_OK;
  });
}

HRESULT OxadaqmDIO::WriteValues(LONG count, LONG* ports, ULONG* data, ULONG* mask) {
  if (!data) return E_FAIL;
  if (count < 1 || !ports) return E_INVALIDARG;
  std::lock_guard hold(lock_);
  const std::int32_t bytes = device_->GetDODataSize();
  if (!ScanWidthKnown(bytes)) return OxaDaq::OXADAQ_ERR_DATA_TYPE;
  if (HRESULT hr = Prepare(output_, count, ports, false); FAILED(hr)) return hr;
  const auto n = static_cast<std::size_t>(count);
  // Every listed port is written whole: the engine's words carry all its lines, and the mask
  // only names those the call is about.
  (void)mask;
  // Both buffers are filled, and the sample width picks one below. Prepare has sized them to
  // count; the 16-bit copy keeps the low half, so 0x12345 becomes 0x2345.
  for (std::size_t i = 0; i < n; ++i) {
    output_.wide[i] = data[i];
    output_.narrow[i] = static_cast<std::uint16_t>(data[i]);
  }
  return FrameworkGuard([&] {
    OxaDaq::COxaDigitalWriter writer(output_.session->GetDataStream());
    if (bytes == 4) writer.WriteSingleScan(output_.wide.data());
    else writer.WriteSingleScan(output_.narrow.data());
    return S_OK;
  });
}

HRESULT OxadaqmDIO::SetPortDirection(LONG port, ULONG direction) {
  if (direction != 0) return outputPorts_.contains(port) ? S_OK : ReportClassError(CLSID_OxadaqmDIO, kNotOutput);
  return inputPorts_.contains(port) ? S_OK : ReportClassError(CLSID_OxadaqmDIO, kNotInput);
}

HRESULT OxadaqmDIO::ChildChange(ULONG change, NESTABLEPROP* line) {
  if ((change & 0xFFu) != ADD_CHILD) return S_OK;
  if (!line) return E_POINTER;
  if (line->Index < 1) return E_INVALIDARG;
  com::ComPtr<IPropContainer> properties;
  // Index counts from 1 and the container call from 0, hence the check above and the subtraction
  // here.
  if (HRESULT hr = channels_->GetChannelContainer(line->Index - 1, IPropContainer::iid, properties.PutVoid()); FAILED(hr))
    return hr;
  com::Variant port, number;
  if (HRESULT hr = properties->get_MemberValue(com::Bstr("port").Get(), port.Put()); FAILED(hr)) return hr;
  if (HRESULT hr = VariantChangeType(&number, &port, 0, VT_I4); FAILED(hr)) return hr;
  const std::string name = "Port" + std::to_string(number.lVal) + " line" + std::to_string(line->HwChan);
  return properties->put_MemberValue(com::Bstr("linename").Get(), com::Variant::Str(name));
}

}  // namespace oxadaqm
