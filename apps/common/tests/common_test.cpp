/*
 * Checks the shared kit of the board programs: exception messages, clean-up order, padding, and
 * the packed model tables. The table tests take the board API's catalogue and its capability
 * reader as the reference, so a change on either side shows up as a difference. Tests on fixed
 * strings cover the edge cases that the catalogue may not contain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackedModelTable.h"
#include "TCorvaneException.h"
#include "TextHelpers.h"
#include "cv_model_table.h"

namespace {

// The codes include both ends of the 32-bit range, so each sign is tried at its extreme. Catching
// the base class shows that a handler for vcl::Exception gets the full message.
TEST(TCorvaneException, ThreeMessageForms) {
  const struct {
    const char* name;
    std::int32_t code;
    const char* message;
  } cases[] = {
      {"_CvAdapterOpen", 12, "_CvAdapterOpen failed with error 12"},
      {"CvAdapterClose", 2147483647, "CvAdapterClose failed with error 2147483647"},
      {"_CvCalDACWrite", -1, "_CvCalDACWrite failed with unknown error"},
      {"CvDriverOpen", INT32_MIN, "CvDriverOpen failed with unknown error"},
      {"Adapters not found", 0, "Adapters not found"},
  };
  for (const auto& c : cases) {
    try {
      throw apps::TCorvaneException(c.name, c.code);
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.HelpContext(), 0);
    }
  }
}

TEST(BoardKit, FailRaisesTheCodeTheCallWrote) {
  // The check reads the code after the call: a call that writes its code through the pointer
  // and fails is reported with that code, not the one the variable held before.
  std::uint32_t error = 7;
  const auto failing = [](std::uint32_t* e) {
    *e = 31;
    return false;
  };
  try {
    // The condition is complete before Fail's arguments are evaluated, so error has already gone
    // from 7 to 31.
    if (!failing(&error)) apps::Fail("_CvAInAsyncInit", error);
    FAIL() << "no exception";
  } catch (const apps::TCorvaneException& e) {
    EXPECT_STREQ(e.what(), "_CvAInAsyncInit failed with error 31");
  }
  try {
    // kUnknownError is unsigned; Fail casts it back to -1, which selects the message without a
    // number.
    apps::Fail("_CvSetPrivateEvent", apps::kUnknownError);
  } catch (const apps::TCorvaneException& e) {
    EXPECT_STREQ(e.what(), "_CvSetPrivateEvent failed with unknown error");
  }
}

// Three steps fail with codes 5, 9 and 2, reported in both ways CleanupSteps accepts. Only the
// first may come out of Finish, and the list of names proves that the later steps still ran.
TEST(BoardKit, CleanupRunsEveryStepAndRaisesTheFirstFailure) {
  std::vector<std::string> ran;
  apps::CleanupSteps steps;
  ran.push_back("stop");
  steps.Failed("_CvAInAsyncStop", 5);
  // The exception ends inside Run, so the code after it goes on; its code 9 is dropped because 5
  // is already kept.
  steps.Run([&] {
    ran.push_back("release");
    apps::Fail("CvAdapterAcquireSubsystem", 9);
  });
  ran.push_back("close");
  steps.Failed("CvAdapterClose", 2);
  try {
    steps.Finish();
    FAIL() << "no exception";
  } catch (const apps::TCorvaneException& e) {
    EXPECT_STREQ(e.what(), "_CvAInAsyncStop failed with error 5");
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"stop", "release", "close"}));

  // With no failure recorded, Finish simply returns.
  apps::CleanupSteps clean;
  clean.Run([] {});
  EXPECT_NO_THROW(clean.Finish());
}

TEST(TextHelpers, PadNeverCutsAndBlankMeansNothingPrintable) {
  EXPECT_EQ(apps::PadToLength("12", '0', 4), "1200");
  EXPECT_EQ(apps::PadToLength("12345", '0', 4), "12345");
  // Seven characters grow to 13 by six blanks on the right.
  EXPECT_EQ(apps::PadWithBlanks("1:2:3.4", 13), "1:2:3.4      ");
  EXPECT_TRUE(apps::IsBlank(""));
  // Tab, line ends and 0x01 all lie at or below the blank's code, which is the whole test IsBlank
  // makes.
  EXPECT_TRUE(apps::IsBlank(" \t\r\n\x01"));
  EXPECT_FALSE(apps::IsBlank("  0 "));
}

TEST(PackedModelTable, BothCopiesAreMadeFromTheBoardApisCatalogue) {
  const apps::PackedModelTable& table = apps::BoardModelTable();
  // 0x28E - 0x101 + 1 is 398. The assertion stops the test here, because the loop uses the row
  // index on the catalogue as well.
  ASSERT_EQ(table.Rows().size(), 398u);
  int boards = 0;
  for (std::size_t i = 0; i < table.Rows().size(); ++i) {
    const apps::PackedModelRow& row = table.Rows()[i];
    // Row i must carry id 0x101 + i, the rule both positional look-ups depend on. The braces copy
    // the packed member into an ordinary temporary, as gtest takes its operands by reference.
    ASSERT_EQ(std::uint32_t{row.model_id}, apps::kFirstPackedId + i);
    const CvModelCaps& caps = cv::CvModelTable[i];
    if (table.Text(row.capabilities) == "x") {
      // A placeholder: every text "x", every number 0.
      for (apps::TextRef ref : {row.model_name, row.bus, row.dsp, row.flags, row.ai_ranges, row.gains,
                                row.transfer_modes, row.ao_range, row.counter_chip})
        EXPECT_EQ(table.Text(ref), "x") << row.model_id;
      // The combined value is 0 only when each of the six numbers is.
      EXPECT_EQ(std::uint32_t{row.ai_rate} | row.ao_rate | row.base_clock | row.second_clock | row.data_sign | row.data_mask, 0u);
      continue;
    }
    ++boards;
    EXPECT_EQ(table.Text(row.model_name), caps.name);
    EXPECT_EQ(table.Text(row.capabilities), caps.caps);
    EXPECT_EQ(table.Text(row.bus), (row.model_id & 0x200) != 0 ? "PXI" : "PCI") << row.model_id;
    EXPECT_EQ(std::uint32_t{row.ai_rate}, caps.ai_rate);
    EXPECT_EQ(std::uint32_t{row.data_mask}, caps.data_coding >> 16);
    EXPECT_TRUE(row.data_sign == 0 || row.data_sign == 2048 || row.data_sign == 32768) << row.model_id;
    EXPECT_TRUE(row.data_mask == 0 || row.data_mask == 4095 || row.data_mask == 65520 || row.data_mask == 65532 ||
                row.data_mask == 65535)
        << row.model_id;
    // Compares two truths: a row has a data sign exactly when it has an input rate.
    EXPECT_EQ(row.ai_rate == 0, row.data_sign == 0) << row.model_id;
  }
  // Guards the loop itself: if every row passed for a placeholder, the board checks above would
  // never run.
  EXPECT_GT(boards, 100);

  const apps::PackedModelTable& wizard = apps::WizardModelTable();
  ASSERT_EQ(wizard.Rows().size(), 397u);
  EXPECT_EQ(wizard.FindRow(apps::kWizardMissingId), nullptr);
  // 0x101 + 0x10E is 0x20F, the last row before the gap, where index and id still agree.
  EXPECT_EQ(std::uint32_t{wizard.Rows()[0x10E].model_id}, 0x20Fu);
  EXPECT_EQ(std::uint32_t{wizard.Rows()[0x10F].model_id}, 0x211u);  // one index lower above the missing id
  // Compares the texts and not the references, since each table has its own pool and the offsets
  // may differ.
  EXPECT_EQ(wizard.Text(wizard.FindRow(0x14B)->model_name), table.Text(table.FindRow(0x14B)->model_name));
}

TEST(PackedModelTable, TheThreeLookUpsOfItsCallers) {
  const apps::PackedModelTable& table = apps::BoardModelTable();
  // Equal addresses show that the look-ups hand out the table's own row and not a copy.
  EXPECT_EQ(table.RowAtIdIndex(0x101), &table.Rows()[0]);
  EXPECT_EQ(table.FindRow(0x101), &table.Rows()[0]);
  EXPECT_EQ(table.RowOfPciTwin(0x101), &table.Rows()[0]);
  // A PXI form: the HP VEE driver takes its PCI twin's row, the others its own.
  EXPECT_EQ(std::uint32_t{table.RowOfPciTwin(0x22D)->model_id}, 0x12Du);
  // 0x22D - 0x101 is 0x12C, so the PXI form has a row of its own at index 300.
  EXPECT_EQ(std::uint32_t{table.RowAtIdIndex(0x22D)->model_id}, 0x22Du);
  EXPECT_EQ(std::uint32_t{table.FindRow(0x22D)->model_id}, 0x22Du);
  // High bits above the 10 the voltmeter keeps; ids outside the table.
  EXPECT_EQ(std::uint32_t{table.RowAtIdIndex(0x1000 | 0x22D)->model_id}, 0x22Du);
  // 0x100 and 0x28F are the nearest ids on either side of the range.
  EXPECT_EQ(table.RowAtIdIndex(0x100), nullptr);
  EXPECT_EQ(table.RowAtIdIndex(0x28F), nullptr);
  EXPECT_EQ(table.FindRow(0x28F), nullptr);
  EXPECT_EQ(table.FindRow(0), nullptr);
  EXPECT_EQ(std::uint32_t{table.RowOfPciTwin(0)->model_id}, 0x200u);  // (0 - 1) & 0xFF is row 255
}

TEST(PackedModelTable, CapabilityReader) {
  // The last token has a kind the reader knows no code for; it must not disturb the others.
  const char* digital = "16:DI:0:7 16:DO:0:7 24:CT:0:2 0:SI:0:1";
  EXPECT_EQ(apps::ReadCapabilityText(digital, apps::kCapsCT, apps::kCapsBits), 24);
  EXPECT_EQ(apps::ReadCapabilityText(digital, apps::kCapsDO, apps::kCapsLast), 7);
  // This 0 is the channel number itself; the next one means that no token has the code "AI".
  EXPECT_EQ(apps::ReadCapabilityText(digital, apps::kCapsDI, apps::kCapsFirst), 0);
  EXPECT_EQ(apps::ReadCapabilityText(digital, apps::kCapsAI, apps::kCapsBits), 0);
  EXPECT_EQ(apps::ReadCapabilityText(digital, apps::kCapsCT, 4), 0);
  // A leading zero does not change the number: "01" reads as decimal 1.
  EXPECT_EQ(apps::ReadCapabilityText("12:AI:0:15 12:AO:0:01", apps::kCapsAO, apps::kCapsLast), 1);
  // The token has one colon and the last channel lies behind three, so the reader gives up with 0.
  EXPECT_EQ(apps::ReadCapabilityText("12:AI", apps::kCapsAI, apps::kCapsLast), 0);
  EXPECT_EQ(apps::ReadCapabilityText("", apps::kCapsAI, apps::kCapsBits), 0);

  const apps::PackedModelTable& table = apps::BoardModelTable();
  const std::uint32_t placeholder = 0x18D;  // reserved in the catalogue
  // Makes sure the id is still a placeholder, or the zeros expected below would prove nothing.
  ASSERT_EQ(table.Text(table.FindRow(placeholder)->capabilities), "x");
  for (std::uint32_t kind = 1; kind <= 5; ++kind) EXPECT_EQ(table.ReadCapability(placeholder, kind, 1), 0);
  // 256 and 655 lie one below and one above the ids the reader accepts.
  EXPECT_EQ(table.ReadCapability(256, apps::kCapsAI, apps::kCapsBits), 0);
  EXPECT_EQ(table.ReadCapability(655, apps::kCapsAI, apps::kCapsBits), 0);
  // Every row agrees with the board API's own reader.
  for (std::uint32_t id = apps::kFirstPackedId; id <= apps::kLastPackedId; ++id) {
    if ((id & 0x200) != 0) continue;  // the board API describes PXI forms by their twins too
    for (std::uint32_t kind = 1; kind <= 4; ++kind)
      for (std::uint32_t what = 1; what <= 3; ++what)
        EXPECT_EQ(table.ReadCapability(id, kind, what), cv::parse_caps(id, kind, what)) << id << " " << kind << " " << what;
  }
}

}  // namespace
