/*
 * Describes the methods of the four reader interfaces and carries out the reads of the analog
 * scaled reader. A synchronous read clears the output pointer and goes through the bound stream on
 * the caller's thread. An asynchronous one only posts a request and returns; a worker later calls
 * Serve, which reads from the stream and gives the array to FireArray for the connected sinks.
 * FireArray also serves the raw readers, whose own code is a template.
 */
#include "OxaAxReaders.h"

#include <array>

namespace oxadaqax {
namespace {

constexpr const char kReadOne[] = "Read only one scan from the input stream";
constexpr const char kReadOneAsync[] = "Read only one scan from the input stream asynchronously";
constexpr const char kReadSeveral[] = "Read several scans from the input stream";
constexpr const char kReadSeveralAsync[] = "Read several scans from the input stream asynchronously";

// The three raw reader interfaces have the same nine methods, so one template writes their tables
// and only the help text of SetDataStream differs. It returns a std::array because a function
// cannot return a plain array.
template <class I>
constexpr std::array<com::MethodDesc, 9> RawReaderMethods(const char* setDataStreamHelp) {
  // SAFEARRAY** does not say what the elements are, so each RetVal names the type: VT_I2 for the
  // 16-bit reads, VT_I4 for the 32-bit ones. The Async methods have no buffer, as their data
  // arrives by event.
  return {{
      com::Method<&I::SetDataStream>("SetDataStream", setDataStreamHelp, {com::In("DataStream")}),
      com::Method<&I::ReadSingleScan16>("ReadSingleScan16", kReadOne, {com::RetVal("buffer", VT_I2)}),
      com::Method<&I::ReadSingleScan16Async>("ReadSingleScan16Async", kReadOneAsync),
      com::Method<&I::ReadSingleScan32>("ReadSingleScan32", kReadOne, {com::RetVal("buffer", VT_I4)}),
      com::Method<&I::ReadSingleScan32Async>("ReadSingleScan32Async", kReadOneAsync),
      com::Method<&I::ReadMultipleScans16>("ReadMultipleScans16", kReadSeveral,
                                           {com::In("numScans"), com::Optional("transpose"), com::RetVal("buffer", VT_I2)}),
      com::Method<&I::ReadMultipleScans16Async>("ReadMultipleScans16Async", kReadSeveralAsync,
                                                {com::In("numScans"), com::Optional("transpose")}),
      com::Method<&I::ReadMultipleScans32>("ReadMultipleScans32", kReadSeveral,
                                           {com::In("numScans"), com::Optional("transpose"), com::RetVal("buffer", VT_I4)}),
      com::Method<&I::ReadMultipleScans32Async>("ReadMultipleScans32Async", kReadSeveralAsync,
                                                {com::In("numScans"), com::Optional("transpose")}),
  }};
}

constexpr auto kAnalogRawReaderMethods =
    RawReaderMethods<IOxaAnalogRawReader>("Configure the analog raw reader to read raw data from the specified stream");
constexpr auto kDigitalReaderMethods =
    RawReaderMethods<IOxaDigitalReader>("Configure the reader to read data from the specified stream");
constexpr auto kCounterReaderMethods =
    RawReaderMethods<IOxaCounterReader>("Configure the reader to read data from the specified stream");

constexpr com::MethodDesc kScaledReaderMethods[] = {
    com::Method<&IOxaAnalogScaledReader::SetDataStream>(
        "SetDataStream", "Configure the reader to read scaled data from the specified stream", {com::In("DataStream")}),
    com::Method<&IOxaAnalogScaledReader::ReadSingleScan>("ReadSingleScan", kReadOne, {com::RetVal("buffer", VT_R8)}),
    com::Method<&IOxaAnalogScaledReader::ReadSingleScanAsync>("ReadSingleScanAsync", kReadOneAsync),
    com::Method<&IOxaAnalogScaledReader::ReadMultipleScans>(
        "ReadMultipleScans", kReadSeveral,
        {com::In("numScans"), com::Optional("transpose"), com::RetVal("buffer", VT_R8)}),
    com::Method<&IOxaAnalogScaledReader::ReadMultipleScansAsync>("ReadMultipleScansAsync", kReadSeveralAsync,
                                                                 {com::In("numScans"), com::Optional("transpose")}),
};

}  // namespace

const com::InterfaceDesc kOxaAnalogRawReaderDesc = com::DualInterface(
    "IOxaAnalogRawReader", IOxaAnalogRawReader::iid, "IOxaAnalogRawReader Interface", kAnalogRawReaderMethods);
const com::InterfaceDesc kOxaDigitalReaderDesc = com::DualInterface(
    "IOxaDigitalReader", IOxaDigitalReader::iid, "IOxaDigitalReader Interface", kDigitalReaderMethods);
const com::InterfaceDesc kOxaCounterReaderDesc = com::DualInterface(
    "IOxaCounterReader", IOxaCounterReader::iid, "IOxaCounterReader Interface", kCounterReaderMethods);
const com::InterfaceDesc kOxaAnalogScaledReaderDesc = com::DualInterface(
    "IOxaAnalogScaledReader", IOxaAnalogScaledReader::iid, "IOxaAnalogScaledReader Interface", kScaledReaderMethods);

// The VARIANT only borrows the array. It is not cleared here, so the array stays with the caller's
// SafeArray. The element type must be the one the array was made with, as it tells a sink how to
// read the data.
void FireArray(const com::ConnectionPoint& point, DISPID id, com::SafeArray& array, VARTYPE element) {
  VARIANT arg{};
  arg.vt = static_cast<VARTYPE>(VT_ARRAY | element);
  arg.parray = array.Get();
  (void)point.Fire(id, arg);  // the sinks' results are dropped
}

COxaAnalogScaledReaderCom::COxaAnalogScaledReaderCom()
    : com::ConnectionPointContainer(_IOxaAnalogScaledReaderEvents::iid) {}

HRESULT COxaAnalogScaledReaderCom::ReadSingleScan(SAFEARRAY** buffer) {
  // Checked first, because the next line writes through the pointer. After that a failing stream
  // call leaves the caller with null and not with a stale value.
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  return stream_.Call(&IOxaDataStream::ReadOneScaledScan, buffer);
}
HRESULT COxaAnalogScaledReaderCom::ReadMultipleScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  return stream_.Call(&IOxaDataStream::ReadMultipleScaledScans, numScans, transpose, buffer);
}
HRESULT COxaAnalogScaledReaderCom::ReadSingleScanAsync() {
  // S_OK says only that the request was posted. A second call made before the worker has taken the
  // first merges with it into one read, and a read that fails later fires nothing.
  Post(Request::Single);
  return S_OK;
}
HRESULT COxaAnalogScaledReaderCom::ReadMultipleScansAsync(int numScans, VARIANT* transpose) {
  // Post copies the orientation, so the caller's VARIANT may go away once this returns; a null
  // pointer is stored as an omitted argument. Of several calls made before the worker picks up the
  // request, the last count and orientation count.
  Post(numScans, transpose);
  return S_OK;
}

void COxaAnalogScaledReaderCom::Serve(IOxaDataStream& stream, Request request, int numScans, const VARIANT& orientation) {
  com::SafeArray array;
  // A bitwise copy, needed because the stream method takes a non-const pointer. It must not be
  // cleared, since the value still belongs to ServeOnce.
  VARIANT transpose = orientation;
  const HRESULT hr = request == Request::Single ? stream.ReadOneScaledScan(array.Put())
                                                : stream.ReadMultipleScaledScans(numScans, &transpose, array.Put());
  // Success without an array fires nothing either, so sinks are not sent a null array.
  if (SUCCEEDED(hr) && array) FireArray(Point(), 1, array, VT_R8);
}

}  // namespace oxadaqax
