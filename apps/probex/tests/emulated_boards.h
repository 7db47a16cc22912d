// A fixture over emulated boards on the manual clock, with the request log and a collector of
// the workers' failures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"

namespace probex::test {

class Failures {
 public:
  std::function<void(const std::string&)> Handler() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    };
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Moves the manual clock on by `step` every `every` of real time while it lives. The window's
// workers wait in real time for what the emulator makes (the analog input gives up after 10 s
// without a frame): a test that holds the clock while it looks at the window would see them fail.
class ClockFeeder {
 public:
  explicit ClockFeeder(std::chrono::nanoseconds step, std::chrono::milliseconds every = std::chrono::milliseconds(10))
      : thread_([this, step, every] {
          std::unique_lock lock(mutex_);
          while (!stopped_.wait_for(lock, every, [this] { return stop_; })) cv::emu::advance_clock(step);
        }) {}
  ClockFeeder(const ClockFeeder&) = delete;
  ClockFeeder& operator=(const ClockFeeder&) = delete;
  ~ClockFeeder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

class EmulatedBoards : public ::testing::Test {
 protected:
  void UseBoards(const char* boards) {
    cv::emu::configure_boards(boards);
    cv::emu::use_manual_clock(true);
    cv::emu::clear_request_log();
    cv::emu::clear_faults();
  }
  void TearDown() override {
    for (HANDLE a : adapters_) {
      DWORD error = 0;
      (void)_CvAdapterClose(a, &error);
    }
    cv::emu::clear_faults();
    cv::emu::use_manual_clock(false);
  }
  HANDLE Open(DWORD adapter) {
    HANDLE h = nullptr;
    DWORD error = 0;
    EXPECT_TRUE(_CvAdapterOpen(adapter, &error, &h)) << error;
    adapters_.push_back(h);
    return h;
  }
  static std::vector<cv::emu::LoggedRequest> Requests(int code) {
    std::vector<cv::emu::LoggedRequest> out;
    for (const auto& r : cv::emu::request_log())
      if (r.code == code) out.push_back(r);
    return out;
  }
  // Waits for another thread to get somewhere (never for emulator time, which the test moves).
  static bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  static bool Held(int board, std::uint32_t kind) {
    return cv::emu::reservation(board, kind).holder != cv::emu::Holder::None;
  }

  std::vector<HANDLE> adapters_;
};

}  // namespace probex::test
