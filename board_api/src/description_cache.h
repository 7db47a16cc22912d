// Board descriptions kept by board index while the driver's generation stays the same, so that
// describing a board (and every conversion built on its description) does not send its
// requests again per call. Each calling form keeps its own.
#pragma once

#include <cstdint>

#include "corvane/cv_adapter_info.h"

namespace cv::lib {

// The description of `board` kept at `generation`, copied to `info`; false when there is none.
[[nodiscard]] bool kept_description(std::uint32_t board, std::uint64_t generation, CvAdapterInfo& info) noexcept;
// Keeps `info` as the description of `board` read at `generation`.
void keep_description(std::uint32_t board, std::uint64_t generation, const CvAdapterInfo& info) noexcept;

}  // namespace cv::lib
