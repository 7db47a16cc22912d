// The add-in's form in the test's process, over our spreadsheet host and the emulated boards,
// with timers that tick only when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "MainForm.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "excel/Host.h"
#include "vcl/Notifier.h"
#include "wait_until.h"

namespace quillon::testing {

using test_support::WaitUntil;
// Keeps the on/off state and the interval but never acts on them: only Tick() runs the callback,
// even while the timer is disabled. The log it points to must outlive it.
class ManualTimer final : public FormTimer {
 public:
  ManualTimer(std::int32_t kind, std::vector<std::int32_t>* enabled, std::function<void()> tick)
      : kind_(kind), enabled_log_(enabled), tick_(std::move(tick)) {}
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool value) override {
    // Only a change from off to on is logged, so enabling a running timer twice leaves one entry.
    if (value && !enabled_) enabled_log_->push_back(kind_);
    enabled_ = value;
  }
  std::uint32_t Interval() const override { return interval_; }
  void SetInterval(std::uint32_t value) override { interval_ = value; }
  void Tick() { tick_(); }

 private:
  std::int32_t kind_;
  std::vector<std::int32_t>* enabled_log_;
  std::function<void()> tick_;
  bool enabled_ = false;
  std::uint32_t interval_ = 1000;
};

class AddinTest : public test_support::EmulatedBoards {
 protected:
  // 0 a multifunction board (12-bit input coded in 16), 1 a digital-I/O board, 2 a 16-bit
  // simultaneous board, 3 an analog-output board of 8 channels.
  static constexpr const char* kBoards = "0x111,0x14B,0x16D,0x14E";

  AddinTest() : EmulatedBoards(kBoards) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    host.NewWorkbook();
  }
  void TearDown() override {
    // The form goes first, while the emulated boards it works with are still up.
    main.reset();
    EmulatedBoards::TearDown();
  }

  void Create() {
    // The old form's timer pointers are dropped before the new form fills the list. The old form
    // itself lives until the new one is built, and enabledOrder is not cleared here.
    timers.clear();
    main = std::make_unique<TMain>([this](std::function<void()> tick) {
      // The kind is the place in the order of creation: the first timer the form asks for is 1,
      // the second 2. Timer() relies on the form asking in the order of its task kinds.
      auto t = std::make_unique<ManualTimer>(std::int32_t(timers.size() + 1), &enabledOrder, std::move(tick));
      // Ownership passes to the form, so this pointer is good only as long as the form keeps the
      // timer.
      timers.push_back(t.get());
      return t;
    });
  }
  // Kinds count from 1. Kind 0 becomes a huge index, for which at() throws instead of reading
  // outside the list.
  ManualTimer& Timer(std::int32_t kind) { return *timers.at(std::size_t(kind - 1)); }

  // Chooses a board as the board list does.
  void Select(std::int32_t board) {
    // BoardChange takes no board number, so the selection has to be in place before it runs.
    main->Controls.SelectBoard(board);
    main->BoardChange();
  }

  template <class T>
  void Property(const std::string& name, T value) {
    host.WithActiveWorkbook([&](excel::Workbook* book) {
      excel::Property p{name, excel::PropertyType::Number, std::int32_t(0)};
      // bool is an integral type too, so it must be tested first; otherwise true would be stored
      // as the number 1.
      if constexpr (std::is_same_v<T, bool>) p = {name, excel::PropertyType::Boolean, value};
      else if constexpr (std::is_integral_v<T>) p = {name, excel::PropertyType::Number, std::int32_t(value)};
      else p = {name, excel::PropertyType::String, std::string(value)};
      // An existing property is overwritten, so setting a name twice leaves one property of that
      // name.
      if (excel::Property* existing = book->FindProperty(name)) *existing = p;
      else book->AddProperty(p);
    });
  }

  excel::CellValue Cell(int row, int column) {
    excel::CellValue v;
    host.WithActiveWorkbook([&](excel::Workbook* book) { v = book->ActiveSheet()->Get(row, column); });
    return v;
  }
  void SetCell(int row, int column, excel::CellValue v) {
    host.WithActiveWorkbook([&](excel::Workbook* book) { book->ActiveSheet()->Set(row, column, std::move(v)); });
  }
  std::size_t CellCount() {
    std::size_t n = 0;
    host.WithActiveWorkbook([&](excel::Workbook* book) { n = book->ActiveSheet()->cells.size(); });
    return n;
  }
  static double Number(const excel::CellValue& v) {
    const double* d = std::get_if<double>(&v);
    // A cell of another type gives a figure no test expects, so the comparison fails without an
    // exception.
    return d ? *d : -12345.678;
  }
  static bool Empty(const excel::CellValue& v) { return std::holds_alternative<std::monostate>(v); }

  // Analog input: ±10 V (unipolar 0 … 10 V), the entries given.
  void AnalogInput(std::int32_t rate, std::int32_t updateMs, std::int32_t points, std::int32_t mode,
                   const std::vector<ChannelEntry>& entries, bool bipolar = true) {
    main->Controls.AInEnabled = true;
    main->Controls.TypesGroup.Set(bipolar ? 0 : 1);
    main->Controls.RangesGroup.Set(1);
    main->AInChannels = std::int32_t(entries.size());
    // The list must fit in AInEntries; slots after it keep what they held.
    std::copy(entries.begin(), entries.end(), main->AInEntries.begin());
    main->RefreshControls();
    main->SetAInSampRate(rate);
    main->SetAInUpdateRate(updateMs);
    main->Controls.AInPoints.Set(points);
    main->Controls.AInUpdateMode.Set(mode);
  }

  // Starts analog input alone and waits until the worker waits for the board's frames; then
  // moves the clock and waits until `samples` are in the FIFO.
  void Acquire(std::chrono::milliseconds time, std::int32_t samples) {
    main->RunTask(kAIn);
    // An ASSERT leaves only this function, not the calling test, which runs on after a failure
    // here.
    ASSERT_TRUE(main->AInThread);
    // The clock moves only once the worker has attached its notifier. The count covers the whole
    // request log, so a second run in one test must clear the log first.
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(cv::Request::AttachNotifier) != 0; }));
    cv::emu::advance_clock(time);
    ASSERT_TRUE(WaitUntil([&] { return main->InputFifo->Waiting() >= samples; }));
  }

  vcl::RecordingNotifier notifier;
  excel::Host host;
  std::vector<ManualTimer*> timers;
  std::vector<std::int32_t> enabledOrder;
  // Declared last and so destroyed first: the form's timers write to enabledOrder, which must
  // still exist then.
  std::unique_ptr<TMain> main;
};

}  // namespace quillon::testing
