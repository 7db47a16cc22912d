// Files that the platform stand-ins keep for the user (the boards' EEPROM images and lock files,
// the registry's hives), handled so that nobody else on the machine can steer them: folders are
// the user's own and closed to others, files are opened without following a symbolic link and
// without blocking on a FIFO, anything but a regular file is refused, and a file is replaced
// through a temporary of an unguessable name that nobody can have planted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::files {

// An open file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// The user's home folder: $HOME when it is an absolute path, else the user database's; "" when
// neither gives one (never the current directory).
[[nodiscard]] std::string home_folder();

// Why `path` is no folder to keep the user's files in, or "" when it is one: it must be an
// absolute path to a folder that belongs to the user (or to root) and that no other user may
// write to. With `create`, missing folders on the way are made with mode 0700 first.
[[nodiscard]] std::string check_private_folder(const std::string& path, bool create);

enum class Opened : std::uint8_t {
  Ok,
  Missing,  // no such file (and no O_CREAT): `problem` stays ""
  Refused,  // a symbolic link, a FIFO, a device, a folder: nothing of it was used
  Failed,   // any other failure (access, space, ...)
};

// Opens a file of such a folder (`flags` as for open(2); O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC
// are added; the descriptor is blocking again once it is known to be a regular file). Invalid
// unless `status` is Ok; `problem` says why.
[[nodiscard]] UniqueFd open_regular(const std::string& path, int flags, unsigned mode, std::string& problem,
                                    Opened* status = nullptr);

// Opens (creating it, mode 0600) the lock file `path` and takes its flock (`how`: LOCK_SH or
// LOCK_EX, with LOCK_NB when the caller must not wait). Invalid with `problem` set on failure;
// with LOCK_NB and another holder, invalid with `problem` "" and errno EWOULDBLOCK.
[[nodiscard]] UniqueFd lock_file(const std::string& path, int how, std::string& problem, Opened* status = nullptr);

// Replaces `target` with `bytes` in one step: a new temporary beside it (mkstemp, named
// `target`.tmp.XXXXXX) is written, synced, given `mode` and renamed over it, so that readers see
// the old file or the new one. The temporaries that writers killed on the way left behind are
// removed first: the caller holds the exclusive lock every writer of `target` takes.
[[nodiscard]] bool replace_file(const std::string& target, std::span<const std::uint8_t> bytes, unsigned mode,
                                std::string& problem);

// `text` fit to echo on a terminal: control characters (C0, DEL and C1), bytes that are no
// UTF-8 and the backslash itself become escapes (\n, \t, \r, \\, \x1B), so that a value
// from the environment or a file name can neither move the cursor nor fake another line.
[[nodiscard]] std::string printable(std::string_view text);

}  // namespace corvane::files
