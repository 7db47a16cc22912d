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

// 0, or OXADAQ_ERR_INVALID_PARAMETER when a buffered transfer asks for more scans than one request
// can move: the scans of the plug-in's ring (`ringScans`, while it runs), or before that those of
// the ring the stream describes, which a priming write fills (`ringScans` 0). The plug-ins check a
// scaled write so before any of the caller's values is read, however many scans it claims.
[[nodiscard]] inline int OxaCheckBufferedScans(std::int32_t numberOfScans, std::int64_t ringScans,
                                               const OxaDaq::COxaDataStreamImpl* stream) {
  std::int64_t most = ringScans;
  if (most <= 0 && stream != nullptr) most = std::int64_t{stream->numberOfScans} * stream->numberOfFrames;
  return numberOfScans > most ? OxaDaq::OXADAQ_ERR_INVALID_PARAMETER : OxaDaq::OXADAQ_SUCCESS;
}
