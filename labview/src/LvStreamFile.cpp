/*
 * Holds one POSIX file descriptor, opened either to write a file from empty or to read an existing
 * one. Transfers loop on after partial results and interrupted calls until all is moved, an error
 * comes or the file ends. A negative fd_ means nothing is open, and transfers then give up at
 * once.
 */
#include "LvStreamFile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cvlv {

bool CLvStreamFile::Open(std::string_view path, Mode mode) {
  Close();
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::string name(path);
  const int flags = mode == Mode::Create ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = std::move(name);
  return true;
}

void CLvStreamFile::Close() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool CLvStreamFile::Write(std::span<const std::uint16_t> head, std::span<const std::uint16_t> tail) {
  if (fd_ < 0) return false;
  iovec parts[2] = {{const_cast<std::uint16_t*>(head.data()), head.size_bytes()},
                    {const_cast<std::uint16_t*>(tail.data()), tail.size_bytes()}};
  iovec* next = parts;
  int left = 2;
  while (left > 0) {
    // An empty part is skipped, since a writev of nothing returns 0, which would count as a
    // failure below.
    if (next->iov_len == 0) {
      ++next;
      --left;
      continue;
    }
    const ssize_t n = ::writev(fd_, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past what went out: a partial write goes on from there.
    std::size_t done = static_cast<std::size_t>(n);
    // With parts of 8 and 6 bytes and n = 10, the first is passed and the second goes on 2 bytes
    // in, with 4 left.
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

std::size_t CLvStreamFile::Read(std::span<std::uint32_t> out) {
  if (fd_ < 0) return 0;
  auto* bytes = reinterpret_cast<char*>(out.data());
  const std::size_t wanted = out.size_bytes();
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::read(fd_, bytes + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A trailing piece of a word is not counted: 10 bytes give 2.
  return got / sizeof(std::uint32_t);
}

}  // namespace cvlv
