// A stream file a worker writes block after block: opened from the caller's counted path bytes,
// every block written whole and flushed, so that the file holds each completed block even when
// the process ends.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace cvlv {

static_assert(std::endian::native == std::endian::little, "stream files hold little-endian words");

class CLvStreamFile {
 public:
  CLvStreamFile() = default;
  CLvStreamFile(const CLvStreamFile&) = delete;
  CLvStreamFile& operator=(const CLvStreamFile&) = delete;
  ~CLvStreamFile() { Close(); }

  // Creates (or truncates) the file for binary writing, not inherited by a child process. False
  // for a path with a NUL byte (it would name only a prefix) or one that cannot be created.
  bool Create(std::string_view path) {
    Close();
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    file_ = std::fopen(std::string(path).c_str(), "wbe");
    return file_ != nullptr;
  }
  bool IsOpen() const { return file_ != nullptr; }

  // False when fewer than all the words reached the file.
  template <typename Word>
  bool Write(std::span<const Word> words) {
    if (file_ == nullptr) return false;
    if (!words.empty() && std::fwrite(words.data(), sizeof(Word), words.size(), file_) != words.size()) return false;
    return std::fflush(file_) == 0;
  }

  void Close() {
    if (file_ != nullptr) (void)std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace cvlv
