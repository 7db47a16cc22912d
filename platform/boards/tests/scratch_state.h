// The emulator's state folder, emptied for a test so every board powers on from its factory
// EEPROM.
#pragma once

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"

namespace cv::test {

// Only a folder the test run named is emptied: run by hand without CORVANE_STATE_DIR, the
// folder is the user's own, with the EEPROM images of their boards.
inline void empty_scratch_state_dir() {
  const char* named = std::getenv("CORVANE_STATE_DIR");
  ASSERT_TRUE(named != nullptr && *named != '\0')
      << "CORVANE_STATE_DIR must name a scratch folder (ctest sets one per test program)";
  const std::filesystem::path dir = cv::emu::state_dir();
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
}

}  // namespace cv::test
