// The digital-input trace as an image of its own: each value scrolls the picture left by five
// pixels and draws the eight bits at the right, an edge where a bit changed since the last value.
// Pixels are colour indices; the window shows them with its colour table.
#pragma once

#include <cstdint>
#include <vector>

namespace probex {

enum TraceColour : std::uint8_t { kBlack = 0, kWhite = 1, kRed = 2 };

class DigitalTrace {
 public:
  static constexpr int kStep = 5;
  static constexpr int kBits = 8;
  // Bit i's high level is at y = 11 i, its low level at 11 i + 8.
  static constexpr int HighLevel(int bit) { return 11 * bit; }
  static constexpr int LowLevel(int bit) { return 11 * bit + 8; }

  DigitalTrace(int width, int height);

  // DrawDigitalTrace: scroll, clear the right strip, draw the value's levels and edges.
  void Draw(std::uint32_t value);
  void Clear();

  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  [[nodiscard]] std::uint8_t Pixel(int x, int y) const;
  [[nodiscard]] const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
  [[nodiscard]] std::uint32_t Previous() const { return previous_; }

 private:
  void Set(int x, int y, std::uint8_t colour);

  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;  // row by row
  std::uint32_t previous_ = 0;
};

}  // namespace probex
