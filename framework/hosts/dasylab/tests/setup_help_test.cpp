// The module setup dialogs' Help and their copy-to-every-channel messages, on parameter blocks
// of the classes' own sizes (so that a copy past a block's end shows under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "OxaDlabParameterBlocks.h"
#include "OxaDlabSetupHelp.h"
#include "bound_host.h"

namespace {

using namespace oxadl;

class SetupHelpTest : public BoundHostTest {};

TEST_F(SetupHelpTest, HelpOpensTheHostsFileAtTheTopicOfTheControlEditedLast) {
  const struct {
    std::int32_t control;
    std::uint32_t context;
  } cases[] = {{23000, 10030}, {23017, 10030}, {kModuleNameControl, 13020}, {kDescriptionControl, 13030},
               {kChannelNameControl, 14650}, {kUnitControl, 13040}, {0, 0}, {23018 + 1000, 0}};
  for (const auto& c : cases) EXPECT_EQ(SetupHelpContext(c.control), c.context) << c.control;

  ShowSetupHelp(kUnitControl);
  ASSERT_EQ(host->HelpRequests().size(), 1u);
  const dlab::HelpRequest& help = host->HelpRequests()[0];
  EXPECT_EQ(help.owner, host->MainWindow());
  EXPECT_EQ(help.file, dlab::kHelpFile);
  EXPECT_EQ(help.command, DLAB_HELP_CONTEXT);
  EXPECT_EQ(help.data, 13040u);
}

// A block of exactly `Block`'s size with channel i named "ch<i>", unit "u<i>".
template <typename Block>
std::unique_ptr<Block> Named() {
  auto block = std::make_unique<Block>();
  std::memset(block.get(), 0, sizeof(Block));
  for (std::size_t i = 0; i < kBlockChannels; ++i) {
    std::snprintf(block->texts.Channel_Name[i], kChannelNameField, "ch%zu", i);
    std::snprintf(block->texts.Unit[i], kUnitField, "u%zu", i);
  }
  return block;
}

TEST_F(SetupHelpTest, CopyNameOrUnitCopiesWhatWasEditedLastWithinTheCount) {
  auto block = Named<AOParameterBlock>();
  CopyNameOrUnitToEveryChannel(block.get(), 3, 1, kChannelNameControl);
  for (int i : {0, 1, 2}) EXPECT_STREQ(block->texts.Channel_Name[i], "ch1");
  EXPECT_STREQ(block->texts.Channel_Name[3], "ch3");
  EXPECT_STREQ(block->texts.Unit[0], "u0");
  CopyNameOrUnitToEveryChannel(block.get(), 3, 2, kUnitControl);
  for (int i : {0, 1, 2}) EXPECT_STREQ(block->texts.Unit[i], "u2");
  CopyNameOrUnitToEveryChannel(block.get(), 5, 4, kModuleNameControl);
  EXPECT_STREQ(block->texts.Channel_Name[3], "ch3");
}

TEST_F(SetupHelpTest, CopyChannelCopiesTheRangeOnlyForAnalogInput) {
  auto ai = Named<AIParameterBlock>();
  ai->Minimum_Range[0] = -2.5;
  ai->Maximum_Range[0] = 2.5;
  CopyChannelToEveryChannel(ai.get(), 0, 16, 0);
  EXPECT_STREQ(ai->texts.Channel_Name[15], "ch0");
  EXPECT_STREQ(ai->texts.Unit[15], "u0");
  EXPECT_EQ(ai->Minimum_Range[15], -2.5);
  EXPECT_EQ(ai->Maximum_Range[15], 2.5);

  // Digital blocks are smaller than the analog-input block: only their texts are touched.
  auto di = Named<DIParameterBlock>();
  CopyChannelToEveryChannel(di.get(), 2, 2, 1);
  EXPECT_STREQ(di->texts.Channel_Name[0], "ch1");
  EXPECT_STREQ(di->texts.Unit[0], "u1");
  EXPECT_STREQ(di->texts.Channel_Name[2], "ch2");
}

TEST_F(SetupHelpTest, CopiesKeepToTheBlocksChannels) {
  auto ai = Named<AIParameterBlock>();
  for (const auto& [count, current] : {std::pair{3, -1}, {3, 3}, {0, 0}}) {
    CopyChannelToEveryChannel(ai.get(), 0, count, current);
    CopyNameOrUnitToEveryChannel(ai.get(), count, current, kChannelNameControl);
    EXPECT_STREQ(ai->texts.Channel_Name[0], "ch0") << count << " " << current;
  }
  // A count past the strip's 16 channels stops at the last one.
  CopyChannelToEveryChannel(ai.get(), 0, 40, 5);
  EXPECT_STREQ(ai->texts.Channel_Name[15], "ch5");
  CopyChannelToEveryChannel(nullptr, 0, 4, 1);
}

}  // namespace
