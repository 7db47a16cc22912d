// Every plug-in moves one sample per channel for each scan, while the client sizes its buffers
// (and the core its scaled-transfer blocks) by the stream's scan size, which it may set to any
// value at any time. A transfer is refused before a sample moves when the two disagree.
#pragma once

#include <cstdint>

#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaError.h>

// 0, or OXADAQ_ERR_INVALID_PARAMETER when a scan of `channels` samples would not fit in a scan
// of the stream (no stream: nothing sized by it).
[[nodiscard]] inline int OxaCheckScanFit(const OxaDaq::COxaDataStreamImpl* stream, std::int32_t channels) {
  return stream != nullptr && stream->scanSize < channels ? OxaDaq::OXADAQ_ERR_INVALID_PARAMETER : OxaDaq::OXADAQ_SUCCESS;
}
