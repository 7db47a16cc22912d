// JPEG pictures of the dialog's form data, decoded to 8-bit RGB. A broken picture is a failure
// with a reason, never the end of the host process (the decoder's default error path exits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3, rows top to bottom
};

struct JpegResult {
  bool ok = false;
  RgbImage image;
  std::string error;
};

// The largest picture decoded: a strip of 64 megapixels is far beyond any form's.
inline constexpr std::uint64_t kMaxJpegPixels = 64ull * 1024 * 1024;

[[nodiscard]] JpegResult DecodeJpeg(std::span<const std::uint8_t> data);

}  // namespace quillon
