// The test harness's stand-in for a LabVIEW host: it loads the built library by path, calls its
// exports by name, and passes length-prefixed strings and exact-size arrays with guard elements
// behind them, so that a write past what the call may touch shows in every build.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "cvaqlv32/cvaqlv32.h"
#include "wait_until.h"

namespace cvlv::test {

class LvLibrary {
 public:
  LvLibrary() : handle_(dlopen(CVAQLV32_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  LvLibrary(const LvLibrary&) = delete;
  LvLibrary& operator=(const LvLibrary&) = delete;
  ~LvLibrary() { Unload(); }

  bool Loaded() const { return handle_ != nullptr; }
  void* Handle() const { return handle_; }
  // Unloads and reports whether the library really left the process (its driver went with it).
  bool Unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    void* still = dlopen(CVAQLV32_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) return true;
    dlclose(still);
    return false;
  }

  // The export `name`, typed as its declaration in the public header.
  template <typename Function>
  Function* Get(const char* name) const {
    void* address = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function*>(address);
  }

 private:
  void* handle_;
};

#define LV_FN(library, name) (library).Get<decltype(::name)>(#name)

using test_support::WaitUntil;

// A length-prefixed string in 256 bytes of room, followed by guard bytes.
class PStr {
 public:
  static constexpr std::uint8_t kGuard = 0xEE;
  static constexpr std::size_t kGuardBytes = 16;

  PStr() { bytes_.fill(kGuard); }
  static PStr From(std::string_view text) {
    PStr s;
    s.bytes_[0] = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255));
    std::memcpy(s.bytes_.data() + 1, text.data(), s.bytes_[0]);
    return s;
  }
  // A count byte followed by arbitrary characters (more than it counts, say).
  static PStr Raw(std::uint8_t count, std::string_view characters) {
    PStr s;
    s.bytes_[0] = count;
    std::memcpy(s.bytes_.data() + 1, characters.data(), std::min<std::size_t>(characters.size(), 255));
    return s;
  }

  std::uint8_t* data() { return bytes_.data(); }
  std::uint8_t Count() const { return bytes_[0]; }
  std::string Str() const { return std::string(reinterpret_cast<const char*>(bytes_.data() + 1), bytes_[0]); }
  bool Untouched() const {
    return std::all_of(bytes_.begin(), bytes_.begin() + 256, [](std::uint8_t b) { return b == kGuard; });
  }
  bool GuardsIntact() const {
    return std::all_of(bytes_.begin() + 256, bytes_.end(), [](std::uint8_t b) { return b == kGuard; });
  }

 private:
  std::array<std::uint8_t, 256 + kGuardBytes> bytes_;
};

// `size` elements the call may touch, then guard elements it must not.
template <typename T>
class GuardedArray {
 public:
  static constexpr std::size_t kGuards = 4;

  GuardedArray(std::size_t size, T fill, T guard) : size_(size), guard_(guard), storage_(size, fill) {
    storage_.resize(size + kGuards, guard);
  }
  T* data() { return storage_.data(); }
  T& operator[](std::size_t i) { return storage_.at(i); }
  std::size_t size() const { return size_; }
  bool GuardsIntact() const {
    return std::all_of(storage_.begin() + static_cast<std::ptrdiff_t>(size_), storage_.end(),
                       [this](const T& v) { return v == guard_; });
  }

 private:
  std::size_t size_;
  T guard_;
  std::vector<T> storage_;
};

// An empty folder `name` in the test's scratch folder, made afresh.
inline std::filesystem::path FreshScratchDir(std::string_view name) {
  const char* scratch = std::getenv("TEST_SCRATCH_DIR");
  const std::filesystem::path dir = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A test that loads the library over a set of emulated boards and checks, at its end, that the
// library really left the process.
class BoardsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (library_) {
      EXPECT_TRUE(library_->Unload()) << "the library stayed loaded";
    }
    cv::emu::clear_faults();
  }
  // The boards first: the library reads them when it is loaded.
  LvLibrary& Load(const char* boards) {
    cv::emu::configure_boards(boards);
    library_ = std::make_unique<LvLibrary>();
    EXPECT_TRUE(library_->Loaded()) << dlerror();
    return *library_;
  }

  std::unique_ptr<LvLibrary> library_;
};

}  // namespace cvlv::test
