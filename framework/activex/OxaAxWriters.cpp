/*
 * Describes the four writer interfaces to the server's dual-interface support: help texts,
 * parameter names, array element types and which arguments may be left out. One template builds
 * the table for the three raw interfaces, a separate array holds the scaled one, and the constants
 * at the end join each table to its interface's name and identifier. The writer classes in
 * OxaAxWriters.h take those constants as template arguments.
 */
#include "OxaAxWriters.h"

#include <array>

namespace oxadaqax {
namespace {

constexpr const char kWriteOne[] = "Write only one scan to the output stream";
constexpr const char kWriteSeveral[] = "Write several scans to the output stream";

// Taking the interface as a template parameter lets one table text serve three interfaces that
// have the same methods but no common base beyond IDispatch. Entries follow the declaration order
// in oxadaqax.h, which is also the order of the dispatch identifiers: WriteSingleScan16, second
// here, is 0x60020001.
template <class I>
constexpr std::array<com::MethodDesc, 5> RawWriterMethods(const char* setDataStreamHelp) {
  return {{
      com::Method<&I::SetDataStream>("SetDataStream", setDataStreamHelp, {com::In("DataStream")}),
      com::Method<&I::WriteSingleScan16>("WriteSingleScan16", kWriteOne, {com::In("buffer", VT_I2)}),
      com::Method<&I::WriteSingleScan32>("WriteSingleScan32", kWriteOne, {com::In("buffer", VT_I4)}),
      com::Method<&I::WriteMultipleScans16>("WriteMultipleScans16", kWriteSeveral,
                                            {com::In("numScans"), com::In("buffer", VT_I2), com::Optional("transpose")}),
      com::Method<&I::WriteMultipleScans32>("WriteMultipleScans32", kWriteSeveral,
                                            {com::In("numScans"), com::In("buffer", VT_I4), com::Optional("transpose")}),
  }};
}

constexpr auto kAnalogRawWriterMethods =
    RawWriterMethods<IOxaAnalogRawWriter>("Configure the analog raw writer to write raw data to the specified stream");
constexpr auto kDigitalWriterMethods =
    RawWriterMethods<IOxaDigitalWriter>("Configure the writer to write data to the specified stream");
constexpr auto kCounterWriterMethods =
    RawWriterMethods<IOxaCounterWriter>("Configure the writer to write data to the specified stream");

// Scaled samples are doubles only, so one pair of writes stands where the raw table has a 16-bit
// and a 32-bit pair.
constexpr com::MethodDesc kScaledWriterMethods[] = {
    com::Method<&IOxaAnalogScaledWriter::SetDataStream>(
        "SetDataStream", "Configure the writer to write scaled data to the specified stream", {com::In("DataStream")}),
    com::Method<&IOxaAnalogScaledWriter::WriteSingleScan>("WriteSingleScan", kWriteOne, {com::In("buffer", VT_R8)}),
    com::Method<&IOxaAnalogScaledWriter::WriteMultipleScans>(
        "WriteMultipleScans", kWriteSeveral,
        {com::In("numScans"), com::In("buffer", VT_R8), com::Optional("transpose")}),
};

}  // namespace

const com::InterfaceDesc kOxaAnalogRawWriterDesc = com::DualInterface(
    "IOxaAnalogRawWriter", IOxaAnalogRawWriter::iid, "IOxaAnalogRawWriter Interface", kAnalogRawWriterMethods);
const com::InterfaceDesc kOxaDigitalWriterDesc = com::DualInterface(
    "IOxaDigitalWriter", IOxaDigitalWriter::iid, "IOxaDigitalWriter Interface", kDigitalWriterMethods);
const com::InterfaceDesc kOxaCounterWriterDesc = com::DualInterface(
    "IOxaCounterWriter", IOxaCounterWriter::iid, "IOxaCounterWriter Interface", kCounterWriterMethods);
const com::InterfaceDesc kOxaAnalogScaledWriterDesc = com::DualInterface(
    "IOxaAnalogScaledWriter", IOxaAnalogScaledWriter::iid, "IOxaAnalogScaledWriter Interface", kScaledWriterMethods);

}  // namespace oxadaqax
