// The file of a stream task: created ("wb") for the input streams, read ("rb") for the output
// stream. Values are stored little-endian; a write either stores all it was given or reports
// failure, and a read never takes more than the file holds.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cvlv {

static_assert(std::endian::native == std::endian::little, "stream files hold the values as memory does");

class CLvStreamFile {
 public:
  enum class Mode { Create, Read };

  CLvStreamFile() = default;
  CLvStreamFile(const CLvStreamFile&) = delete;
  CLvStreamFile& operator=(const CLvStreamFile&) = delete;
  ~CLvStreamFile() { Close(); }

  // Opens the path's bytes as given (Create truncates). False, with nothing kept, when the path
  // is empty or holds a NUL byte, or the file cannot be opened.
  bool Open(std::string_view path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Writes `head` then `tail` (a span of a ring split at its end) straight to the file, so that
  // every completed block is in it; false when not all of it was written.
  bool Write(std::span<const std::uint16_t> head, std::span<const std::uint16_t> tail = {});
  // Reads whole values into `out`; the number read (fewer at the end of the file or on a read
  // error).
  std::size_t Read(std::span<std::uint32_t> out);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace cvlv
