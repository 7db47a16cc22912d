/*
 * Exposes a core data stream to Automation clients: it describes the callable methods and carries
 * samples between the core and SAFEARRAYs. Property calls go straight through link_ to the core. A
 * read obtains the core session and stream, sizes a new array from the scan size, has the core
 * fill it and only then hands it over; a write checks the caller's array, locks it and passes its
 * data to the core. The template argument of a transfer picks the ReadScans or WriteScans overload
 * and so the sample width. Separately, BoundStream keeps one replaceable stream reference behind a
 * mutex.
 */
#include "OxaAxStream.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace oxadaqax {

using OxaDaq::COxaDataStream;

namespace {

// Name is pasted into the member pointer and also turned into the published string, so a property
// cannot be described under a name that differs from its C++ method. The out parameter is marked
// as the return value, which lets a script read it as a result.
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

// A SAFEARRAY pointer does not tell its element type, so each array parameter states it here, and
// it has to agree with what the method really makes or accepts. Parameters follow the order of the
// C++ signature: transpose comes before the buffer in reads but after it in the writes of several
// scans.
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
  // Only the pointer type changes, not the bits: a 16-bit code of 65535 reaches the client as -1,
  // and the client must reinterpret it to get the unsigned value back.
  s.ReadRawData(scans, reinterpret_cast<uint16_t*>(into), nullptr);
}
void ReadScans(COxaDataStream& s, int32_t scans, LONG* into) {
  s.ReadRawData(scans, reinterpret_cast<uint32_t*>(into), nullptr);
}
// Doubles take the scaled path, so choosing double as the sample type in the templates below also
// chooses scaled instead of raw data.
void ReadScans(COxaDataStream& s, int32_t scans, double* into) { s.ReadScaledData(scans, into, nullptr); }
void WriteScans(COxaDataStream& s, int32_t scans, SHORT* from) {
  // The mirror of the raw read: a client's -1 goes to the core as 65535, so codes that were read
  // can be written back unchanged.
  s.WriteRawData(scans, reinterpret_cast<uint16_t*>(from), nullptr);
}
void WriteScans(COxaDataStream& s, int32_t scans, LONG* from) {
  s.WriteRawData(scans, reinterpret_cast<uint32_t*>(from), nullptr);
}
void WriteScans(COxaDataStream& s, int32_t scans, double* from) { s.WriteScaledData(scans, from, nullptr); }

// Raw codes come in integers of their width, signed or not; scaled values only in doubles.
template <class Sample>
bool Accepts(VARTYPE element) {
  // The element size alone cannot decide this: VT_BOOL is also 2 bytes wide, VT_R4 4 bytes, and
  // VT_DATE and VT_CY 8 bytes. Both signednesses pass because the code's bits are used as they
  // are.
  if constexpr (std::is_same_v<Sample, SHORT>) return element == VT_I2 || element == VT_UI2;
  if constexpr (std::is_same_v<Sample, LONG>)
    return element == VT_I4 || element == VT_UI4 || element == VT_INT || element == VT_UINT;
  // Decides only for double, as the two integer types have already returned above.
  return element == VT_R8;
}

// The data of an array made for a read: no one else can reach it yet, so it needs no lock.
template <class Sample>
Sample* DataOfNew(const com::SafeArray& array) {
  // The cast is unchecked, so Sample must have the width of the element type the array was created
  // with.
  return static_cast<Sample*>(array.Get()->pvData);
}

// Callers pass true only if the core will write every element, because the overwrite variant
// leaves the elements uncleared; otherwise the array starts zeroed.
com::SafeArray ArrayForRead(bool filledWhole, VARTYPE element, std::initializer_list<ULONG> counts) {
  return filledWhole ? com::SafeArray::ForOverwrite(element, counts) : com::SafeArray(element, counts);
}

// Keeps the caller's array from being destroyed or resized while the core reads it.
class ArrayLock {
 public:
  // The result is stored because a constructor cannot return it; callers must test status() before
  // they rely on the lock.
  explicit ArrayLock(SAFEARRAY* array) : array_(array), hr_(SafeArrayLock(array)) {}
  // A copy would unlock a second time for a single lock and upset the array's lock count.
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  ~ArrayLock() {
    // A lock that failed added nothing to the count, so there is nothing to undo.
    if (SUCCEEDED(hr_)) (void)SafeArrayUnlock(array_);
  }
  HRESULT status() const { return hr_; }

 private:
  SAFEARRAY* array_;
  HRESULT hr_;
};

}  // namespace

const com::InterfaceDesc kOxaDataStreamDesc =
    com::DualInterface("IOxaDataStream", IOxaDataStream::iid, "IOxaDataStream Interface", kStreamMethods);

// Only the low 16 bits of the argument matter, read as a signed number. A null pointer gives 4,
// the low word of DISP_E_PARAMNOTFOUND, and so does a VT_ERROR variant holding that code, the
// usual form of an omitted optional argument. Both therefore count as above 0. An Automation True
// is -1 and falls on the other side.
SHORT Orientation(const VARIANT* transpose) {
  if (!transpose) return static_cast<SHORT>(DISP_E_PARAMNOTFOUND & 0xFFFF);
  // A plain value's copy starts with the same bits: no copy is made for it (one per read).
  switch (transpose->vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BOOL: case VT_ERROR:
      return transpose->iVal;
    default: break;
  }
  // Reached by references and by types outside the list, such as strings and objects. The copy may
  // own memory, so it lives in a local com::Variant. If copying fails, the low word of the error
  // code serves as the orientation, so this function has no failure result of its own.
  com::Variant local;
  // A value passed by reference counts by the value it refers to, not by its address.
  if (const HRESULT hr = VariantCopyInd(&local, transpose); FAILED(hr)) return static_cast<SHORT>(hr & 0xFFFF);
  return local.iVal;
}

// A null *stream is accepted and clears the binding, after which Get reports that nothing is
// bound.
HRESULT BoundStream::Bind(IOxaDataStream** stream) {
  if (!stream) return E_POINTER;
  // Declared ahead of the inner block so that it outlives the lock. After the swap it holds the
  // old reference, and releasing the last reference can run a destructor, which must not happen
  // while mutex_ is held.
  com::ComPtr<IOxaDataStream> other(*stream);
  {
    std::lock_guard lock(mutex_);
    std::swap(stream_, other);
  }
  return S_OK;  // the previous stream is released here, outside the lock
}

// Returns its own reference, taken under the lock, so the stream stays alive for the caller even
// if another thread rebinds meanwhile. Unlike Get, it reports no error when empty.
com::ComPtr<IOxaDataStream> BoundStream::Peek() const {
  std::lock_guard lock(mutex_);
  return stream_;
}

com::ComPtr<IOxaDataStream> BoundStream::Get() const {
  // The mutex is already free again when the error is reported. The returned pointer can still be
  // empty, so callers have to test it.
  com::ComPtr<IOxaDataStream> stream = Peek();
  if (!stream) (void)ReportServerError(kNotBound, "OxaDaq: no data stream is bound; call SetDataStream first");
  return stream;
}

// A plug-in writes scans of the session's channels as they were at its start; the unwritten
// samples of wider scans stay zero, never old heap memory. Where the array is written whole,
// clearing it first would cost about what the read does.
bool COxaDataStreamCom::ReadFillsArray(OxaDaq::COxaSession& session, int32_t scanSize) const {
  // With 4 channels and a scan size of 4 the array may skip clearing; with a scan size of 6 it is
  // zeroed, so the two surplus samples of each scan read as 0. Equal counts are not enough alone,
  // since the channel count is today's and not the one at the start; the shared flag covers that.
  // With no flag attached the answer is false, which costs time but leaves no stale memory.
  return scanSize == session.GetNumberOfChannels() && widened_ && !widened_->load(std::memory_order_acquire);
}

// The result is a plain bool with no room for an error code, so a core object that cannot be
// obtained or queried counts as inactive.
bool COxaDataStreamCom::IsStreamActive() const {
  try {
    return link_.Lock()->IsStreamActive();
  } catch (...) {
    return false;
  }
}

// The accessors up to SetRelativeTo differ only in the core member they name. Mind the argument
// order: Get takes the out pointer first, Put takes the member first. Switches such as Regenerate
// travel as plain int.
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
    // The session is needed besides the stream because its channel count decides whether the new
    // array must be cleared.
    const auto [session, stream] = link_.LockWithSession();
    const int32_t scanSize = stream->GetScanSize();
    // Must come before the cast to ULONG, where -1 would turn into 4294967295 elements. The code
    // below relies on Fail not returning.
    if (scanSize < 0) Fail(OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
    com::SafeArray array = ArrayForRead(ReadFillsArray(*session, scanSize), element, {static_cast<ULONG>(scanSize)});
    if (!array) return E_OUTOFMEMORY;
    // The local array still owns the memory during the read, so a failure here frees it; Detach
    // gives it up only once the samples are in.
    ReadScans(*stream, 1, DataOfNew<Sample>(array));
    *buffer = array.Detach();
    return S_OK;
  });
}

// Sample type and VARTYPE must be changed together: LONG with VT_I2, for instance, would have the
// core write 4 bytes into each 2-byte element.
HRESULT COxaDataStreamCom::ReadOneRawScan16(SAFEARRAY** buffer) { return ReadOneScan<SHORT>(buffer, VT_I2); }
HRESULT COxaDataStreamCom::ReadOneRawScan32(SAFEARRAY** buffer) { return ReadOneScan<LONG>(buffer, VT_I4); }
HRESULT COxaDataStreamCom::ReadOneScaledScan(SAFEARRAY** buffer) { return ReadOneScan<double>(buffer, VT_R8); }

// Bounds by the orientation value: above 0 the scans run along the first dimension, else the
// channels do. The samples land in the core's scan-major order either way.
template <class Sample>
HRESULT COxaDataStreamCom::ReadManyScans(int numScans, const VARIANT* transpose, SAFEARRAY** buffer, VARTYPE element) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  return Guarded([&]() -> HRESULT {
    const auto [session, stream] = link_.LockWithSession();
    const int32_t scanSize = stream->GetScanSize();
    // A negative count would become a huge dimension.
    if (scanSize < 0 || numScans < 0) Fail(OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
    const auto scans = static_cast<ULONG>(numScans);
    const auto channels = static_cast<ULONG>(scanSize);
    // Taken once for the whole block: every scan in it has the same size, so either all elements
    // get written or the array needs zeroing.
    const bool whole = ReadFillsArray(*session, scanSize);
    // For 100 scans of 4 channels, an omitted argument (4) gives bounds of 100 by 4, while True
    // (-1) or 0 gives 4 by 100. The element count is 400 both ways, so the core call below does
    // not depend on the choice.
    com::SafeArray array = Orientation(transpose) > 0 ? ArrayForRead(whole, element, {scans, channels})
                                                     : ArrayForRead(whole, element, {channels, scans});
    if (!array) return E_OUTOFMEMORY;
    ReadScans(*stream, numScans, DataOfNew<Sample>(array));
    *buffer = array.Detach();
    return S_OK;
  });
}

HRESULT COxaDataStreamCom::ReadMultipleRawScans16(int numScans, VARIANT* transpose, SAFEARRAY** buffer) {
  return ReadManyScans<SHORT>(numScans, transpose, buffer, VT_I2);
}
HRESULT COxaDataStreamCom::ReadMultipleRawScans32(int numScans, VARIANT* transpose, SAFEARRAY** buffer) {
  return ReadManyScans<LONG>(numScans, transpose, buffer, VT_I4);
}
HRESULT COxaDataStreamCom::ReadMultipleScaledScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) {
  return ReadManyScans<double>(numScans, transpose, buffer, VT_R8);
}

// Every check runs before the array is touched: its dimensions, its element type (integers of
// the sample's width for raw data, doubles for scaled), and that it holds the scans to write,
// counted without overflow.
template <class Sample>
HRESULT COxaDataStreamCom::WriteArray(Scans count, int numScans, SAFEARRAY** buffer) {
  if (!buffer) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    const std::shared_ptr<COxaDataStream> stream = link_.Lock();
    // The buffer arrives by reference but is only read here; the array stays the caller's and is
    // neither replaced nor freed.
    SAFEARRAY* array = *buffer;
    const bool one = count == Scans::One;
    // One scan needs exactly one dimension and several scans exactly two, even if numScans is 1.
    // The null test comes first so that no array function is given a null array.
    if (!array || SafeArrayGetDim(array) != (one ? 1u : 2u)) Fail(OxaDaq::OXADAQ_ERR_DATA_TYPE);
    VARTYPE element = VT_EMPTY;
    // An array whose element type cannot be determined is refused like one of the wrong type.
    if (SafeArrayGetElemsize(array) != sizeof(Sample) || FAILED(SafeArrayGetVartype(array, &element)) ||
        !Accepts<Sample>(element))
      Fail(OxaDaq::OXADAQ_ERR_DATA_TYPE);
    const int32_t scanSize = stream->GetScanSize();
    if (scanSize < 0) Fail(OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
    // The count argument is ignored for a single scan.
    const int32_t scans = one ? 1 : numScans;
    // The sign is tested first because a negative count would become huge when made unsigned. The
    // product is formed in 64 bits: 70000 scans of 70000 samples are 4900000000, which 32 bits
    // would wrap to 605032704 and let a much smaller array pass. A larger array is fine: 100 scans
    // of 4 need 400 elements, so 500 pass with the rest unused and 399 fail.
    if (scans < 0 || static_cast<std::uint64_t>(com::ElementCount(array)) <
                         static_cast<std::uint64_t>(scans) * static_cast<std::uint64_t>(scanSize))
      Fail(OxaDaq::OXADAQ_ERR_NOT_ENOUGH_DATA);
    // Declared before data so that it is destroyed after it, keeping the array locked for as long
    // as its memory is in use.
    ArrayLock lock(array);
    if (FAILED(lock.status())) return lock.status();
    com::SafeArrayData<Sample> data(array);
    if (FAILED(data.status())) return data.status();
    WriteScans(*stream, scans, data.data());
    return S_OK;
  });
}

// Scans::One selects the one-dimensional check; the 1 passed beside it has no effect.
HRESULT COxaDataStreamCom::WriteOneRawScan16(SAFEARRAY** buffer) { return WriteArray<SHORT>(Scans::One, 1, buffer); }
HRESULT COxaDataStreamCom::WriteOneRawScan32(SAFEARRAY** buffer) { return WriteArray<LONG>(Scans::One, 1, buffer); }
HRESULT COxaDataStreamCom::WriteOneScaledScan(SAFEARRAY** buffer) { return WriteArray<double>(Scans::One, 1, buffer); }
// The array's memory holds the scans one after another whatever its declared shape, so the
// orientation argument plays no part in a write.
HRESULT COxaDataStreamCom::WriteMultipleRawScans16(int numScans, SAFEARRAY** buffer, VARIANT*) {
  return WriteArray<SHORT>(Scans::Several, numScans, buffer);
}
HRESULT COxaDataStreamCom::WriteMultipleRawScans32(int numScans, SAFEARRAY** buffer, VARIANT*) {
  return WriteArray<LONG>(Scans::Several, numScans, buffer);
}
HRESULT COxaDataStreamCom::WriteMultipleScaledScans(int numScans, SAFEARRAY** buffer, VARIANT*) {
  return WriteArray<double>(Scans::Several, numScans, buffer);
}

}  // namespace oxadaqax
