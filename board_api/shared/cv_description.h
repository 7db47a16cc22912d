// The board description and the conversions built on it, as pure functions of what the board's
// requests returned. The calling forms send the requests (acquire, PCI configuration, EEPROM
// read, release) and hand the answers to these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvane/cv_adapter_info.h"
#include "corvane/cv_protocol.h"

namespace cv {

// The model id of a PCI configuration header: the subsystem id's low 12 bits, PXI bit included.
[[nodiscard]] std::uint32_t model_id_of(const CvPciConfig& pci) noexcept;

// The body of _CvGetCapsPtrA once its PCI request has returned `pci_result`: on success stores
// the record of the board's model in *out. A failed request is returned with *out untouched; a
// model outside the table stores null and gives -1.
[[nodiscard]] int caps_after_pci(int pci_result, const CvPciConfig& pci,
                                 const CvModelCaps** out) noexcept;

// Fills *info for a board of `model_id` whose EEPROM read returned `words` (`count` of them;
// only those are used). Returns 0, or -1 with *info untouched when info is null or the model is
// outside the table.
[[nodiscard]] int describe_board(std::uint32_t model_id, const std::uint16_t* words,
                                 std::size_t count, CvAdapterInfo* info) noexcept;

// The analog-input range index that a CvAInCfg word picks (bit 0x2 bipolar, bit 0x4 the widest
// range, else the narrowest), or -1 when no range has the requested polarity.
[[nodiscard]] int choose_ai_range(const CvAdapterInfo& info, std::uint32_t mode) noexcept;

// The conversions of CvAInRawToVolts and CvAOutVoltsToRaw once the board is described. Both
// give -1 for a null array or a count of 0 and write nothing then; raw-to-volts also gives -1
// when no range fits the mode. Output codes are clamped to 0..full scale (the data mask).
[[nodiscard]] int ain_raw_to_volts(const CvAdapterInfo& info, std::uint32_t mode,
                                   const std::uint16_t* raw, double* volts,
                                   std::uint32_t count) noexcept;
[[nodiscard]] int aout_volts_to_raw(const CvAdapterInfo& info, const double* volts,
                                    std::uint32_t* codes, std::uint32_t count) noexcept;

}  // namespace cv
