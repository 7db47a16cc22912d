#include "JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace quillon {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ExitByJump(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// A stream that ends early would decode to a grey lower part: a broken picture, not a warning.
// Other warnings (a corrupt but decodable stream) are not worth a word on the host's console.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) ExitByJump(info);
}

// Holds no object with a destructor between setjmp and the longjmp that may come back to it:
// the pixels go into a buffer owned by the caller, sized before decoding starts.
bool DecodeInto(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pixels, int& width,
                int& height, char* error) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ExitByJump;
  errors.base.emit_message = OnMessage;
  if (setjmp(errors.jump)) {
    std::snprintf(error, JMSG_LENGTH_MAX, "%s", errors.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(error, JMSG_LENGTH_MAX, "no picture in the data");
    jpeg_destroy_decompress(&info);
    return false;
  }
  const std::uint64_t pixel_count = std::uint64_t{info.image_width} * info.image_height;
  if (info.image_width == 0 || info.image_height == 0 || pixel_count > kMaxJpegPixels) {
    std::snprintf(error, JMSG_LENGTH_MAX, "picture of %u x %u pixels refused", info.image_width, info.image_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  pixels.resize(static_cast<std::size_t>(pixel_count) * 3);
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t{info.output_width} * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + std::size_t{info.output_scanline} * stride;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      std::snprintf(error, JMSG_LENGTH_MAX, "picture data ends early");
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

JpegResult DecodeJpeg(std::span<const std::uint8_t> data) {
  JpegResult result;
  if (data.empty()) {
    result.error = "no picture in the data";
    return result;
  }
  char error[JMSG_LENGTH_MAX] = {};
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0;
  if (!DecodeInto(data.data(), data.size(), pixels, width, height, error)) {
    result.error = error;
    return result;
  }
  result.ok = true;
  result.image = RgbImage{width, height, std::move(pixels)};
  return result;
}

}  // namespace quillon
