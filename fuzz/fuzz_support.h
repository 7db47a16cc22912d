// What the fuzz targets share: a check that stops the run, and a scratch folder of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "private_folders.h"

namespace fuzz {

// A broken promise of the code under test: libFuzzer and the corpus run both stop here with a
// stack.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A fuzzing run's folder, made by fuzz_environment.cpp before the libraries under test start, and
// the process it belongs to (a child that a run spawns makes its own).
inline constexpr const char* kScratchVariable = "FUZZ_SCRATCH_DIR";
inline constexpr const char* kScratchOwnerVariable = "FUZZ_SCRATCH_OWNER";

// Whether the environment names a folder made for this very process.
inline bool OwnsScratch() {
  const char* dir = std::getenv(kScratchVariable);
  return private_folders::Owned(kScratchOwnerVariable) && dir != nullptr && *dir != '\0';
}

// Makes a folder (0700) under $TEST_SCRATCH_DIR (the suite) or the temporary folder, with the
// boards' state, the registry and the runtime folder in it, and points the environment there.
inline std::string MakeScratch() {
  const char* base = std::getenv("TEST_SCRATCH_DIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : std::filesystem::temp_directory_path().c_str()) +
                        "/fuzz.XXXXXX";
  std::string failed;
  Check(private_folders::Make(pattern, failed));
  return pattern;
}

// A folder of this process alone, removed when the process ends. It holds the boards' state, the
// registry and the runtime folder of the process, so that no input reaches the user's (nor meets
// another process's reservations); targets keep their files in it too. A fuzzing run has it from
// before its libraries started; a run over the seeds makes it on first use, under the suite's
// own folders.
inline const std::string& ScratchDir() {
  // Never destroyed: the removal at exit runs after the destructors of statics made later.
  static const std::string& dir = *new std::string([] {
    std::string made = OwnsScratch() ? std::string(std::getenv(kScratchVariable)) : MakeScratch();
    std::atexit([] { std::error_code ignored; std::filesystem::remove_all(ScratchDir(), ignored); });
    return made;
  }());
  return dir;
}

// The input as text.
inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the first byte of the input (0 when there is none): targets use it to choose a mode.
inline std::uint8_t TakeByte(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return 0;
  --size;
  return *data++;
}

}  // namespace fuzz
