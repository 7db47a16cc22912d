// The model capability table and what is read from it: row lookup by model id, the board class
// of a model id, and the capability-token parser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "corvane/cv_adapter_info.h"

namespace cv {

inline constexpr std::uint32_t kFirstModelId = 257;                           // 0x101
inline constexpr std::uint32_t kLastModelId = 654;                            // 0x28E
inline constexpr std::size_t kModelCount = kLastModelId - kFirstModelId + 1;  // 398

// One row per model id in id order: the row of id n is entry n - kFirstModelId.
extern const std::array<CvModelCaps, kModelCount> CvModelTable;

// The row of a model id, or null outside the table (the body of _CvGetCapsPtr).
[[nodiscard]] const CvModelCaps* find_model(std::uint32_t model_id) noexcept;

// The id whose capability tokens and class describe a model: a PXI form (bit 0x200) is
// described by its PCI twin 256 below it.
[[nodiscard]] constexpr std::uint32_t class_id_of(std::uint32_t model_id) noexcept {
  return (model_id & 0x200u) != 0 ? model_id - 256 : model_id;
}

// The board class of any model id (0 where no class is assigned).
[[nodiscard]] CvBoardClass board_class_of(std::uint32_t model_id) noexcept;

[[nodiscard]] constexpr bool has_analog_in(CvBoardClass c) noexcept { return (c & CvClassesWithAnalogIn) != 0; }

// Field selectors of the capability parser.
inline constexpr std::uint32_t kCapsBits = 1;
inline constexpr std::uint32_t kCapsFirst = 2;
inline constexpr std::uint32_t kCapsLast = 3;
inline constexpr std::uint32_t kCapsCount = 4;  // last - first + 1

// The body of _CvParseCaps: a number from the first capability token of the selected kind
// (subsystem 1 AI, 2 AO, 3 DI, 4 DO, 5 and 7 CT), 0 when nothing matches.
[[nodiscard]] std::int32_t parse_caps(std::uint32_t model_id, std::uint32_t subsystem, std::uint32_t field) noexcept;

}  // namespace cv
