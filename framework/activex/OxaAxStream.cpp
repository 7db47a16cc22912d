#include "OxaAxStream.h"

#include <string>

namespace oxadaqax {

using OxaDaq::COxaDataStream;

namespace {

#define OXADAQAX_GET(Name, param, help) com::Method<&IOxaDataStream::Get##Name>("Get" #Name, help, {com::RetVal(param)})
#define OXADAQAX_SET(Name, param, help) com::Method<&IOxaDataStream::Set##Name>("Set" #Name, help, {com::In(param)})

constexpr const char kReadOneRaw[] =
    "Read one raw scan from the stream. The values for each channel are stored in a one dimension array";
constexpr const char kReadMultipleRaw[] =
    "Read the specified number of raw scans from the stream. The values are stored in a two dimensions array, the "
    "first dimension represents the scans within the buffer and the second dimension represents the channels within "
    "the scan";
constexpr const char kWriteOneRaw[] =
    "Write one raw scan to the stream. The values for each channel are stored in a one dimension array";
constexpr const char kWriteMultipleRaw[] =
    "Write the specified number of raw scans to the stream. The values are stored in a two dimensions array, the "
    "first dimension represents the scans within the buffer and the second dimension represents the channels within "
    "the scan";

constexpr com::MethodDesc kStreamMethods[] = {
    OXADAQAX_GET(NumberOfScans, "numScans", "Get the number of scans to read at a time"),
    OXADAQAX_SET(NumberOfScans, "numScans", "Set the number of scans to read at a time"),
    OXADAQAX_GET(ScanSize, "scanSize",
                 "Get the size of a scan, usually equal to the number of channels in the session's channel list."),
    OXADAQAX_SET(ScanSize, "scanSize",
                 "Set the size of a scan, usually equal to the number of channels in the session's channel list."),
    OXADAQAX_GET(SampleSize, "sampleSize", "Get the size of a raw sample in bytes."),
    OXADAQAX_GET(NumberOfFrames, "numFrames", "Get the number of frames. Each frame is accessed independantly by the device."),
    OXADAQAX_SET(NumberOfFrames, "numFrames", "Set the number of frames. Each frame is accessed independantly by the device."),
    OXADAQAX_GET(Regenerate, "regenerate",
                 "Get the parameter that determines if the output device automatically regenerate old data."),
    OXADAQAX_SET(Regenerate, "regen", "Specifies that the output device automatically regenerate old data."),
    OXADAQAX_GET(OverUnderRun, "overUnderRun",
                 "Determines if the device automatically overwrite new data before they had a chance to be processed."),
    OXADAQAX_SET(OverUnderRun, "overUnderRun",
                 "Specifies if the device automatically overwrite new data before they had a chance to be processed."),
    OXADAQAX_GET(CurrentScan, "currentScan", "Get the latest acquired scan position in the acquisition buffer."),
    OXADAQAX_GET(AvailableScans, "availScans", "Get the number of scans ready to be read or written"),
    OXADAQAX_GET(TotalScans, "totalScans", "Get the total number of scans read or written since the session started."),
    OXADAQAX_SET(Offset, "offset", "Move the position of the next scan to read or write."),
    OXADAQAX_GET(RelativeTo, "relativeto", "Reference point for the Offset value."),
    OXADAQAX_SET(RelativeTo, "relativeto", "Set the reference point for the Offset value."),
    com::Method<&IOxaDataStream::ReadOneRawScan16>("ReadOneRawScan16", kReadOneRaw, {com::RetVal("buffer", VT_I2)}),
    com::Method<&IOxaDataStream::ReadOneRawScan32>("ReadOneRawScan32", kReadOneRaw, {com::RetVal("buffer", VT_I4)}),
    com::Method<&IOxaDataStream::ReadOneScaledScan>(
        "ReadOneScaledScan", "Read one scaled scan from the stream. The values for each channel are stored in a one dimension array",
        {com::RetVal("buffer", VT_R8)}),
    com::Method<&IOxaDataStream::ReadMultipleRawScans16>(
        "ReadMultipleRawScans16", kReadMultipleRaw,
        {com::In("numScans"), com::Optional("transpose"), com::RetVal("buffer", VT_I2)}),
    com::Method<&IOxaDataStream::ReadMultipleRawScans32>(
        "ReadMultipleRawScans32", kReadMultipleRaw,
        {com::In("numScans"), com::Optional("transpose"), com::RetVal("buffer", VT_I4)}),
    com::Method<&IOxaDataStream::ReadMultipleScaledScans>(
        "ReadMultipleScaledScans",
        "Read the specified number of scaled scans from the stream. The values are stored in a two dimensions array, the "
        "first dimension represents the scans within the buffer and the second dimension represents the channels within "
        "the scan",
        {com::In("numScans"), com::Optional("transpose"), com::RetVal("buffer", VT_R8)}),
    com::Method<&IOxaDataStream::WriteOneRawScan16>("WriteOneRawScan16", kWriteOneRaw, {com::In("buffer", VT_I2)}),
    com::Method<&IOxaDataStream::WriteOneRawScan32>("WriteOneRawScan32", kWriteOneRaw, {com::In("buffer", VT_I4)}),
    com::Method<&IOxaDataStream::WriteOneScaledScan>(
        "WriteOneScaledScan", "Write one scaled scan to the stream. The values for each channel are stored in a one dimension array",
        {com::In("buffer", VT_R8)}),
    com::Method<&IOxaDataStream::WriteMultipleRawScans16>(
        "WriteMultipleRawScans16", kWriteMultipleRaw,
        {com::In("numScans"), com::In("buffer", VT_I2), com::Optional("transpose")}),
    com::Method<&IOxaDataStream::WriteMultipleRawScans32>(
        "WriteMultipleRawScans32", kWriteMultipleRaw,
        {com::In("numScans"), com::In("buffer", VT_I4), com::Optional("transpose")}),
    com::Method<&IOxaDataStream::WriteMultipleScaledScans>(
        "WriteMultipleScaledScans",
        "Write the specified number of scaled scans to the stream. The values are stored in a two dimensions array, the "
        "first dimension represents the scans within the buffer and the second dimension represents the channels within "
        "the scan",
        {com::In("numScans"), com::In("buffer", VT_R8), com::Optional("transpose")}),
};
#undef OXADAQAX_GET
#undef OXADAQAX_SET

// The core's synchronous reads by sample width (no listener). 16- and 32-bit codes travel in
// signed automation elements bit for bit.
void ReadScans(COxaDataStream& s, int32_t scans, SHORT* into) {
  s.ReadRawData(scans, reinterpret_cast<uint16_t*>(into), nullptr);
}
void ReadScans(COxaDataStream& s, int32_t scans, LONG* into) {
  s.ReadRawData(scans, reinterpret_cast<uint32_t*>(into), nullptr);
}
void ReadScans(COxaDataStream& s, int32_t scans, double* into) { s.ReadScaledData(scans, into, nullptr); }

}  // namespace

const com::InterfaceDesc kOxaDataStreamDesc =
    com::DualInterface("IOxaDataStream", IOxaDataStream::iid, "IOxaDataStream Interface", kStreamMethods);

HRESULT NotBuiltYet(const char* method) {
  return ReportServerError(E_NOTIMPL, (std::string("OxaDaq: ") + method + " is not available in this build").c_str());
}

bool COxaDataStreamCom::IsStreamActive() const {
  try {
    return link_.Lock()->IsStreamActive();
  } catch (...) {
    return false;
  }
}

HRESULT COxaDataStreamCom::GetNumberOfScans(int* n) { return link_.Get(n, &COxaDataStream::GetNumberOfScans); }
HRESULT COxaDataStreamCom::SetNumberOfScans(int n) { return link_.Put(&COxaDataStream::SetNumberOfScans, n); }
HRESULT COxaDataStreamCom::GetScanSize(int* n) { return link_.Get(n, &COxaDataStream::GetScanSize); }
HRESULT COxaDataStreamCom::SetScanSize(int n) { return link_.Put(&COxaDataStream::SetScanSize, n); }
HRESULT COxaDataStreamCom::GetSampleSize(int* n) { return link_.Get(n, &COxaDataStream::GetSampleSize); }
HRESULT COxaDataStreamCom::GetNumberOfFrames(int* n) { return link_.Get(n, &COxaDataStream::GetNumberOfFrames); }
HRESULT COxaDataStreamCom::SetNumberOfFrames(int n) { return link_.Put(&COxaDataStream::SetNumberOfFrames, n); }
HRESULT COxaDataStreamCom::GetRegenerate(int* on) { return link_.Get(on, &COxaDataStream::GetRegenerate); }
HRESULT COxaDataStreamCom::SetRegenerate(int on) { return link_.Put(&COxaDataStream::SetRegenerate, on); }
HRESULT COxaDataStreamCom::GetOverUnderRun(int* on) { return link_.Get(on, &COxaDataStream::GetOverUnderRun); }
HRESULT COxaDataStreamCom::SetOverUnderRun(int on) { return link_.Put(&COxaDataStream::SetOverUnderRun, on); }
HRESULT COxaDataStreamCom::GetCurrentScan(int* n) { return link_.Get(n, &COxaDataStream::GetCurrentScan); }
HRESULT COxaDataStreamCom::GetAvailableScans(int* n) { return link_.Get(n, &COxaDataStream::GetAvailableScans); }
HRESULT COxaDataStreamCom::GetTotalScans(int* n) { return link_.Get(n, &COxaDataStream::GetTotalScans); }
HRESULT COxaDataStreamCom::SetOffset(int offset) { return link_.Put(&COxaDataStream::SetOffset, offset); }
HRESULT COxaDataStreamCom::GetRelativeTo(int* n) { return link_.Get(n, &COxaDataStream::GetRelativeTo); }
HRESULT COxaDataStreamCom::SetRelativeTo(int n) { return link_.Put(&COxaDataStream::SetRelativeTo, n); }

// A failed read hands out no array: the caller has nothing to free (and Invoke nothing to
// leak).
template <class Sample>
HRESULT COxaDataStreamCom::ReadOneScan(SAFEARRAY** buffer, VARTYPE element) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  return Guarded([&]() -> HRESULT {
    const std::shared_ptr<COxaDataStream> stream = link_.Lock();
    const int32_t scanSize = stream->GetScanSize();
    if (scanSize < 0) Fail(OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
    com::SafeArray array = com::SafeArray::Attach(SafeArrayCreateVector(element, 0, static_cast<ULONG>(scanSize)));
    if (!array) return E_OUTOFMEMORY;
    {
      com::SafeArrayData<Sample> data(array.Get());
      if (FAILED(data.status())) return data.status();
      ReadScans(*stream, 1, data.data());
    }
    *buffer = array.Detach();
    return S_OK;
  });
}

HRESULT COxaDataStreamCom::ReadOneRawScan16(SAFEARRAY** buffer) { return ReadOneScan<SHORT>(buffer, VT_I2); }
HRESULT COxaDataStreamCom::ReadOneRawScan32(SAFEARRAY** buffer) { return ReadOneScan<LONG>(buffer, VT_I4); }
HRESULT COxaDataStreamCom::ReadOneScaledScan(SAFEARRAY** buffer) { return ReadOneScan<double>(buffer, VT_R8); }

HRESULT COxaDataStreamCom::ReadMultipleRawScans16(int, VARIANT*, SAFEARRAY** buffer) {
  if (buffer) *buffer = nullptr;
  return NotBuiltYet("IOxaDataStream.ReadMultipleRawScans16");
}
HRESULT COxaDataStreamCom::ReadMultipleRawScans32(int, VARIANT*, SAFEARRAY** buffer) {
  if (buffer) *buffer = nullptr;
  return NotBuiltYet("IOxaDataStream.ReadMultipleRawScans32");
}
HRESULT COxaDataStreamCom::ReadMultipleScaledScans(int, VARIANT*, SAFEARRAY** buffer) {
  if (buffer) *buffer = nullptr;
  return NotBuiltYet("IOxaDataStream.ReadMultipleScaledScans");
}
HRESULT COxaDataStreamCom::WriteOneRawScan16(SAFEARRAY**) { return NotBuiltYet("IOxaDataStream.WriteOneRawScan16"); }
HRESULT COxaDataStreamCom::WriteOneRawScan32(SAFEARRAY**) { return NotBuiltYet("IOxaDataStream.WriteOneRawScan32"); }
HRESULT COxaDataStreamCom::WriteOneScaledScan(SAFEARRAY**) { return NotBuiltYet("IOxaDataStream.WriteOneScaledScan"); }
HRESULT COxaDataStreamCom::WriteMultipleRawScans16(int, SAFEARRAY**, VARIANT*) {
  return NotBuiltYet("IOxaDataStream.WriteMultipleRawScans16");
}
HRESULT COxaDataStreamCom::WriteMultipleRawScans32(int, SAFEARRAY**, VARIANT*) {
  return NotBuiltYet("IOxaDataStream.WriteMultipleRawScans32");
}
HRESULT COxaDataStreamCom::WriteMultipleScaledScans(int, SAFEARRAY**, VARIANT*) {
  return NotBuiltYet("IOxaDataStream.WriteMultipleScaledScans");
}

}  // namespace oxadaqax
