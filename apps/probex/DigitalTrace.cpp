/*
 * Keeps a scrolling strip chart of digital inputs as row-major colour indices. Draw shifts the
 * rows, then compares the new value with previous_, the one from the call before, to decide where
 * edges go. Set and Pixel check bounds, so Draw can address positions outside a small image
 * without clipping them itself.
 */
#include "DigitalTrace.h"

#include <algorithm>

namespace probex {

DigitalTrace::DigitalTrace(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kBlack) {}

void DigitalTrace::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), kBlack);
  // The next Draw then gives an edge to each drawn bit that is set, as from an all-low start.
  previous_ = 0;
}

std::uint8_t DigitalTrace::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void DigitalTrace::Set(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
}

void DigitalTrace::Draw(std::uint32_t value) {
  const int shift = std::min(kStep, width_);
  for (int y = 0; y < height_; ++y) {
    auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
    // In a 40-wide image column 39 is never drawn, so this copy brings black into column 34, where
    // the new edge or level starts; the fill clears 35 to 39.
    std::copy(row + shift, row + width_, row);
    std::fill(row + (width_ - shift), row + width_, kBlack);
  }
  const int right = width_;  // the box's right edge, one past its last column
  for (int bit = 0; bit < kBits; ++bit) {
    const std::uint8_t pen = bit % 2 == 0 ? kWhite : kRed;
    const bool high = ((value >> bit) & 1u) != 0;
    const bool wasHigh = ((previous_ >> bit) & 1u) != 0;
    const int level = high ? HighLevel(bit) : LowLevel(bit);
    if (high != wasHigh)
      for (int y = HighLevel(bit); y <= LowLevel(bit); ++y) Set(right - 6, y, pen);
    for (int x = right - 6; x < right - 1; ++x) Set(x, level, pen);
  }
  previous_ = value;
}

}  // namespace probex
