/*
 * Feeds the decoder JPEG data made in memory and checks three outcomes: pixels close to the
 * source, a refusal with a reason for damaged data, and a refusal because of the size in the
 * header. Failures are expected back as a result with ok false and an error text, not as an
 * exception.
 */
#include "JpegDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "jpeg_encoder.h"

namespace quillon {
namespace {

TEST(JpegDecoder, RoundTripsAPictureMadeHere) {
  const int w = 96, h = 40;
  const auto rgb = testing::TestPicture(w, h);
  const JpegResult result = DecodeJpeg(testing::EncodeJpeg(rgb, w, h));
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.image.width, w);
  ASSERT_EQ(result.image.height, h);
  ASSERT_EQ(result.image.pixels.size(), rgb.size());
  // Lossy, but close everywhere away from the bars' edges.
  long worst = 0;
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      // The third channel jumps between 40 and 200 every 16 pixels, and compression smears such an
      // edge. Only columns and rows 2 to 13 of each square are compared.
      if (x % 16 < 2 || x % 16 > 13 || y % 16 < 2 || y % 16 > 13) continue;
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + c;
        worst = std::max(worst, std::labs(long{result.image.pixels[i]} - long{rgb[i]}));
      }
    }
  EXPECT_LE(worst, 24);
}

TEST(JpegDecoder, RefusesBrokenDataWithAReason) {
  const int w = 64, h = 64;
  const auto good = testing::EncodeJpeg(testing::TestPicture(w, h), w, h);
  // libjpeg itself only warns when the data ends early and fills up the rest, so the decoder has
  // to turn half a file into a failure.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> header_only(good.begin(), good.begin() + 20);
  std::vector<std::uint8_t> garbage(300);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<std::uint8_t> garbage_after_marker = garbage;
  garbage_after_marker[0] = 0xFF;
  garbage_after_marker[1] = 0xD8;
  for (const auto* data : {&truncated, &header_only, &garbage, &garbage_after_marker}) {
    const JpegResult result = DecodeJpeg(*data);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
  }
  EXPECT_FALSE(DecodeJpeg({}).ok);
}

TEST(JpegDecoder, RefusesAPictureTooLargeBeforeAllocatingIt) {
  auto data = testing::EncodeJpeg(testing::TestPicture(16, 16), 16, 16);
  // The frame header (SOF0) carries height and width as big-endian words after its precision.
  for (std::size_t i = 0; i + 9 < data.size(); ++i) {
    // After the two marker bytes come two of length and one of precision, so height starts at
    // offset 5 and width at 7. 0xFDE8 is 65000, and the pixels would take 65000 x 65000 x 3 bytes,
    // about 12.7 GB.
    if (data[i] == 0xFF && data[i + 1] == 0xC0) {
      data[i + 5] = 0xFD, data[i + 6] = 0xE8;  // height 65000
      data[i + 7] = 0xFD, data[i + 8] = 0xE8;  // width 65000
      break;
    }
  }
  const JpegResult result = DecodeJpeg(data);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("65000 x 65000"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace quillon
