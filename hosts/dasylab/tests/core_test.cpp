// The driver's parts in process: the ring's masked writes and overflow, the error frame's codes
// and texts, ShowError's message box, and the setup forms' settings block.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "DrvErrors.h"
#include "SetupForms.h"
#include "TCorvaneWrapper.h"
#include "TWrapperRing.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"
#include "workers/TDigitalWorkers.h"

namespace dlcorvane {
namespace {

namespace drv = dlab::drv;

// Each sample is ANDed, then XORed: 0x1FFF becomes 0x0FFF, then 0x07FF. The second write puts
// 0xF7FF in the last place and 0x0ABC over the unread first, so the position is 5 - 4 = 1 and the
// fill 1 - 0 + 4 = 5.
TEST(Ring, WritesAreMaskedAndXoredAndWrap) {
  TWrapperRing ring;
  ring.Reallocate(4);
  const std::uint16_t samples[] = {0x1FFF, 0x0800, 0x0001, 0xF7FF, 0x0ABC};
  ring.WriteMasked(samples, 3, 0x0FFF, 0x0800);
  EXPECT_EQ(ring.WritePosition(), 3u);
  EXPECT_EQ(ring.Samples()[0], 0x07FF);
  EXPECT_EQ(ring.Samples()[1], 0x0000);
  EXPECT_EQ(ring.Samples()[2], 0x0801);
  EXPECT_FALSE(ring.Wrapped());
  EXPECT_EQ(ring.Fill(), 3);
  ring.WriteMasked(samples + 3, 2, 0x0FFF, 0x0800);
  EXPECT_EQ(ring.WritePosition(), 1u);
  EXPECT_TRUE(ring.Wrapped());
  EXPECT_EQ(ring.Samples()[0], 0x0ABC ^ 0x0800);
  EXPECT_TRUE(ring.Overflow()) << "the writer, a lap ahead, passed the unread first sample";
  EXPECT_EQ(ring.Fill(), 5) << "as the host computes it: write - read + size";
}

// After eight samples both positions are 0, as in an empty ring; only the wrap flag tells the fill
// of 8 from 0. The reader's own pass over the end takes the flag down again.
TEST(Ring, ReaderAndWriterStepsKeepTheirOwnLaps) {
  TWrapperRing ring;
  ring.Reallocate(8);
  std::vector<std::uint16_t> samples(8, 1);
  ring.WriteMasked(samples.data(), 8, 0xFFFF, 0);
  EXPECT_EQ(ring.WritePosition(), 0u);
  EXPECT_TRUE(ring.Wrapped());
  EXPECT_EQ(ring.Fill(), 8);
  ring.AdvanceRead(4);
  ring.AdvanceRead(4);
  EXPECT_EQ(ring.ReadPosition(), 0u);
  EXPECT_FALSE(ring.Wrapped());
  EXPECT_EQ(ring.Fill(), 0);
  ring.WriteMasked(samples.data(), 2, 0xFFFF, 0);
  ring.DropUnread();
  EXPECT_EQ(ring.Fill(), 0) << "the reader caught up; the writer's side untouched";
  EXPECT_EQ(ring.WritePosition(), 2u);
}

// Three blocks of 300 fit into 1000, hence 900. The refused size of 0 leaves no ring behind.
TEST(Ring, FitBlocksKeepsWholeBlocks) {
  TWrapperRing ring;
  ring.Reallocate(1000);
  ring.FitBlocks(300);
  EXPECT_EQ(ring.Size(), 900u);
  EXPECT_THROW(ring.FitBlocks(1001), EDrvErrBufSizeToBig);
  EXPECT_THROW(ring.Reallocate(0), EDrvErrNotEnoughMem);
  EXPECT_FALSE(ring.Exists());
}

// Codes 1 to 17 each have a text ending in a newline; 18 is the first past them.
TEST(Errors, EveryCodeHasItsText) {
  EXPECT_EQ(EDrvErrNo386Mode().Code(), 1);
  EXPECT_EQ(EDrvErrChangeChList().Code(), 17);
  EXPECT_EQ(EDrvError().Code(), 0);
  EXPECT_EQ(DriverString(0), "Operation complete, no error.\n");
  for (std::uint32_t id = 1; id <= 17; ++id) {
    EXPECT_FALSE(DriverString(id).empty()) << id;
    EXPECT_EQ(DriverString(id).back(), '\n') << id;
  }
  EXPECT_EQ(DriverString(15), "Could not start experiment due to hardware conflict.\n");
  EXPECT_EQ(DriverString(13), "There's something wrong between hardware and dialog box.\n");
  EXPECT_EQ(DriverString(kStringNone), "None      ");
  EXPECT_EQ(DriverString(18), "");
}

class Forms : public test_support::EmulatedBoards {
 protected:
  Forms() : EmulatedBoards("0x101,0x24B,0x121", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    std::memset(structure.data(), 0, structure.size());
    view.Put<std::uint16_t>(drv::kVersion, 17);
  }
  // Declared before view, which takes its data pointer; resizing it later could leave view
  // pointing at freed memory.
  std::vector<std::uint8_t> structure = std::vector<std::uint8_t>(drv::kDlabDriverStructSize);
  drv::DriverStructView view{structure.data()};
};

TEST_F(Forms, ShowErrorShowsTheCurrentCodesText) {
  vcl::RecordingNotifier notifier;
  TCorvaneWrapper wrapper;
  ASSERT_EQ(wrapper.InitDevice(structure.data()), 1);
  // The code is put in the host's structure, and ShowError takes the text for it from there.
  view.Put<std::int32_t>(drv::kErrorCode, 10);
  wrapper.ShowError();
  const auto messages = notifier.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "   Error   ");
  EXPECT_EQ(messages[0].text, "Stop measuring to carry out function.\n");
  EXPECT_EQ(messages[0].kind, vcl::MessageKind::Error);
  EXPECT_EQ(messages[0].buttons, vcl::Buttons::OkCancel);
}

TEST_F(Forms, TheSettingsBlockIsStoredByteForByte) {
  THardwareSetup form;
  ASSERT_EQ(form.AdapterCount(), 3);
  form.SelectAdapter(2);
  form.choices = HardwareChoices{1, 1, 2, 1, 1, 2, 1, true, true};
  form.Store(view);
  // The adapter, then the nine choices in block order, which isn't the field order: the two true
  // flags sit between the numbers, as -1.
  const std::int32_t expected[] = {2, 1, 1, 2, 1, -1, 1, -1, 2, 1};
  char tag[4];
  view.Bytes(drv::kSettings, tag, 4);
  EXPECT_EQ(std::memcmp(tag, "Vqxe", 4), 0);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(view.Get<std::int32_t>(drv::kSettings + 4 + 4 * i), expected[i]) << i;
  // The timer form writes to the same block; offsets 60 and 64 hold its clock and gate flags, and
  // the hardware form's value at 40 must survive.
  TTimerSetup timer;
  timer.SetCounter(2);
  timer.externalClock = true;
  timer.Store(view);
  EXPECT_EQ(view.Get<std::int32_t>(drv::kSettings + 60), 1);
  EXPECT_EQ(view.Get<std::int32_t>(drv::kSettings + 64), 0);
  EXPECT_EQ(view.Get<std::int32_t>(drv::kSettings + 40), 1) << "the stop trigger is not touched";

  // A fresh form must read back just what the first one stored.
  THardwareSetup other;
  other.Load(view);
  EXPECT_EQ(other.Adapter(), 2);
  EXPECT_EQ(other.choices, form.choices);
}

TEST_F(Forms, ABlockWithAnotherTagChangesNothing) {
  THardwareSetup form;
  form.choices.type = 1;
  form.Store(view);
  // One letter of the tag differs. The hardware form then keeps its own choices, while the timer
  // form ends with both flags false.
  view.PutBytes(drv::kSettings, "Vqxf", 4);
  THardwareSetup other;
  other.choices.mode = 1;
  other.Load(view);
  EXPECT_EQ(other.choices.type, 0);
  EXPECT_EQ(other.choices.mode, 1);
  TTimerSetup timer;
  timer.externalClock = timer.externalGate = true;
  timer.Load(view);
  EXPECT_FALSE(timer.externalClock);
  EXPECT_FALSE(timer.externalGate);
}

TEST_F(Forms, AStoredAdapterPastTheListKeepsTheCurrentOne) {
  THardwareSetup form;
  form.SelectAdapter(1);
  form.Store(view);
  // Three boards make 0 to 2 the valid numbers. The form then stands on 2, not on the 1 first
  // stored, so a kept adapter shows.
  view.Put<std::int32_t>(drv::kSettings + 4, 3);
  form.SelectAdapter(2);
  form.Load(view);
  EXPECT_EQ(form.Adapter(), 2);
}

TEST_F(Forms, CancelRestoresTheChoicesAndTheAdapterShown) {
  THardwareSetup form;
  const std::vector<std::string> firstInfo = form.AdapterInfo();
  EXPECT_TRUE(form.SettingsVisible());
  // CancelClose goes back to the state at FormShow, so the changes are made after it.
  form.FormShow();
  form.choices.type = 1;
  form.AdapterComboChange(1);
  EXPECT_FALSE(form.SettingsVisible()) << "a digital board has no settings page";
  form.CancelClose();
  EXPECT_EQ(form.Adapter(), 0);
  EXPECT_EQ(form.choices.type, 0);
  EXPECT_EQ(form.AdapterInfo(), firstInfo);
}

TEST(FormTexts, RangeCaptionsFollowTheType) {
  // Item 0 is the 5 V range, item 1 the 10 V one; type 1 starts them at 0.
  EXPECT_EQ(THardwareSetup::RangeItems(0), (std::vector<std::string>{"\xC2\xB1  5  V", "\xC2\xB1 10 V"}));
  EXPECT_EQ(THardwareSetup::RangeItems(1), (std::vector<std::string>{" 0-5 V", " 0-10 V"}));
}

// 0x30000 less 0xFFFF is 0x20001, still too large, so it is capped at 0xFFFF and counts 0. A raw 0
// gives 0xFFFF halved, 0x7FFF.
TEST(Counter, TheReadArithmetic) {
  EXPECT_EQ(TCounter::CountFromRaw(0x12345), 0x6E5Cu);
  EXPECT_EQ(TCounter::CountFromRaw(0xFFFF), 0u);
  EXPECT_EQ(TCounter::CountFromRaw(0), 0x7FFFu);
  EXPECT_EQ(TCounter::CountFromRaw(0x30000), 0u) << "beyond two ranges: no underflow";
}

}  // namespace
}  // namespace dlcorvane
