#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaResourceParser.h>

#include <list>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "ResourceParser.h"

namespace OxaDaq {
namespace {

// The list starts with a sentinel, so a GetChannelList that appended would put -99 in front of the
// result and fail the comparisons, including those that expect an empty list.
std::vector<int> Channels(const CResourceParser& parser) {
  std::list<int> list{-99};  // replaced, not appended to
  parser.GetChannelList(list);
  return {list.begin(), list.end()};
}

// Expected getters after a successful device parse. The host text serves twice: it is compared
// directly and also run through inet_addr to get the expected address.
struct DeviceResult {
  std::string driver;
  std::string host;
  bool local;
  int device;
};

// Expected getters after a successful channel parse. The kind is the subsystem's index as the
// table's rows show it: ai 0, ao 1, di 2, do 3, ci 4, co 5.
struct ChannelResult {
  std::string driver;
  std::string host;
  int device;
  int kind;
  std::vector<int> channels;
};

struct FormCase {
  const char* text;
  std::optional<DeviceResult> device;    // nullopt: the device form fails
  std::optional<ChannelResult> channel;  // nullopt: the channel form fails
};

// Rules worth knowing before changing a row: range ends may come in either order, so 7:4 gives 4
// to 7. An item without digits counts as 0, so "1,,3" gives 1, 0, 3 and "5:" gives 0 to 5, yet a
// trailing comma adds nothing and a bare "ai" gives an empty list. In "0:3:5" the second colon
// ends the range, leaving 5 as a channel of its own. Duplicates and the order of items are kept,
// as "2,2,1" shows.
const FormCase kFormCases[] = {
    {"simu://dev0", DeviceResult{"simu", "127.0.0.1", true, 0}, std::nullopt},
    {"Simu://Dev0/AI0,2,4:7", DeviceResult{"simu", "127.0.0.1", true, 0},
     ChannelResult{"simu", "127.0.0.1", 0, 0, {0, 2, 4, 5, 6, 7}}},
    {"simu://dev1/ai7:4", DeviceResult{"simu", "127.0.0.1", true, 1},
     ChannelResult{"simu", "127.0.0.1", 1, 0, {4, 5, 6, 7}}},
    {"ntvn://192.168.100.2/dev1/di0", DeviceResult{"ntvn", "192.168.100.2", false, 1},
     ChannelResult{"ntvn", "192.168.100.2", 1, 2, {0}}},
    {"ntvn://192.168.100.2/dev1/ai0:3", DeviceResult{"ntvn", "192.168.100.2", false, 1},
     ChannelResult{"ntvn", "192.168.100.2", 1, 0, {0, 1, 2, 3}}},
    {"ntvn://192.168.100.2", std::nullopt, std::nullopt},
    {"ntvn://192.168.100.2/dev3", DeviceResult{"ntvn", "192.168.100.2", false, 3}, std::nullopt},
    {"simu://", DeviceResult{"simu", "127.0.0.1", true, 1}, std::nullopt},
    {"simu://dev0/ai", DeviceResult{"simu", "127.0.0.1", true, 0},
     ChannelResult{"simu", "127.0.0.1", 0, 0, {}}},
    {"simu://dev0/ai1,,3", DeviceResult{"simu", "127.0.0.1", true, 0},
     ChannelResult{"simu", "127.0.0.1", 0, 0, {1, 0, 3}}},
    {"simu://dev0/ai0:3:5", DeviceResult{"simu", "127.0.0.1", true, 0},
     ChannelResult{"simu", "127.0.0.1", 0, 0, {0, 1, 2, 3, 5}}},
    {"simu://dev0/xx1", DeviceResult{"simu", "127.0.0.1", true, 0}, std::nullopt},
    {"dev0/ai0", std::nullopt, std::nullopt},
    // Every subsystem name, a trailing comma, an open range, blanks around numbers.
    {"simu://dev2/ao1,", DeviceResult{"simu", "127.0.0.1", true, 2},
     ChannelResult{"simu", "127.0.0.1", 2, 1, {1}}},
    {"simu://dev2/di5:", DeviceResult{"simu", "127.0.0.1", true, 2},
     ChannelResult{"simu", "127.0.0.1", 2, 2, {0, 1, 2, 3, 4, 5}}},
    {"simu://dev2/do 1 , 2", DeviceResult{"simu", "127.0.0.1", true, 2},
     ChannelResult{"simu", "127.0.0.1", 2, 3, {1, 2}}},
    {"simu://dev2/ci3:3", DeviceResult{"simu", "127.0.0.1", true, 2},
     ChannelResult{"simu", "127.0.0.1", 2, 4, {3}}},
    {"simu://dev2/co2,2,1", DeviceResult{"simu", "127.0.0.1", true, 2},
     ChannelResult{"simu", "127.0.0.1", 2, 5, {2, 2, 1}}},
    {"simu://dev0/ai-1", DeviceResult{"simu", "127.0.0.1", true, 0},
     ChannelResult{"simu", "127.0.0.1", 0, 0, {-1}}},
    // No number after "dev" keeps device 1; a host text beginning "dev" is the device segment.
    {"simu://devx/ai0", DeviceResult{"simu", "127.0.0.1", true, 1},
     ChannelResult{"simu", "127.0.0.1", 1, 0, {0}}},
    {"simu://devhost/dev2/ai0", DeviceResult{"simu", "127.0.0.1", true, 1}, std::nullopt},
    {"simu://dev 7/ai0", DeviceResult{"simu", "127.0.0.1", true, 7},
     ChannelResult{"simu", "127.0.0.1", 7, 0, {0}}},
    {"simu://dev-3", DeviceResult{"simu", "127.0.0.1", true, -3}, std::nullopt},
    {"://dev4/ai1", DeviceResult{"", "127.0.0.1", true, 4},
     ChannelResult{"", "127.0.0.1", 4, 0, {1}}},
    // A device segment must follow a host; a channel resource needs "/" and a device segment.
    {"ntvn://10.0.0.1/ai0", std::nullopt, std::nullopt},
    {"simu:///dev0/ai0", DeviceResult{"simu", "127.0.0.1", true, 1}, std::nullopt},
    {"simu://dev0/", DeviceResult{"simu", "127.0.0.1", true, 0}, std::nullopt},
    {"simu://dev0/a", DeviceResult{"simu", "127.0.0.1", true, 0}, std::nullopt},
};

TEST(ResourceParser, BothFormsOfTheExamples) {
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.text);
    // Each form gets a fresh parser, so that values left by one parse cannot satisfy the checks of
    // the other.
    CResourceParser device;
    // A wrong outcome ends the whole test here, because ASSERT returns from the test body; the
    // rows after it are then not run.
    ASSERT_EQ(device.ParseDeviceResource(c.text), c.device.has_value());
    if (c.device) {
      EXPECT_EQ(device.GetDriverName(), c.device->driver);
      EXPECT_EQ(device.GetHostName(), c.device->host);
      EXPECT_EQ(device.IsLocalHost(), c.device->local);
      EXPECT_EQ(device.GetHostAddress(), inet_addr(c.device->host.c_str()));
      EXPECT_EQ(device.GetDeviceNumber(), c.device->device);
      EXPECT_TRUE(Channels(device).empty());
    }
    CResourceParser channel;
    ASSERT_EQ(channel.ParseChannelResource(c.text), c.channel.has_value());
    if (c.channel) {
      EXPECT_EQ(channel.GetDriverName(), c.channel->driver);
      EXPECT_EQ(channel.GetHostName(), c.channel->host);
      EXPECT_EQ(channel.GetDeviceNumber(), c.channel->device);
      EXPECT_EQ(channel.GetSubsystem(), c.channel->kind);
      EXPECT_EQ(Channels(channel), c.channel->channels);
    }
  }
}

TEST(ResourceParser, FreshParserDefaults) {
  const CResourceParser parser;
  EXPECT_EQ(parser.GetDeviceNumber(), 1);
  EXPECT_TRUE(parser.IsLocalHost());
  EXPECT_EQ(parser.GetHostName(), "127.0.0.1");
  EXPECT_EQ(parser.GetHostAddress(), inet_addr("127.0.0.1"));
  EXPECT_EQ(parser.GetDriverName(), "Simu");
  EXPECT_EQ(parser.GetSubsystem(), 0);
  EXPECT_TRUE(Channels(parser).empty());
}

TEST(ResourceParser, CaseDoesNotMatter) {
  CResourceParser lower, upper;
  ASSERT_TRUE(lower.ParseChannelResource("ntvn://myhost/dev3/ci1:2"));
  ASSERT_TRUE(upper.ParseChannelResource("NTVN://MyHost/DEV3/CI1:2"));
  // Comparing with a literal as well as with the other parser pins the direction of the folding:
  // both sides must end up in lower case, not merely equal.
  EXPECT_EQ(upper.GetDriverName(), "ntvn");
  EXPECT_EQ(upper.GetHostName(), "myhost");
  EXPECT_EQ(upper.GetHostName(), lower.GetHostName());
  EXPECT_EQ(upper.GetDeviceNumber(), lower.GetDeviceNumber());
  EXPECT_EQ(upper.GetSubsystem(), 4);
  EXPECT_EQ(Channels(upper), Channels(lower));
}

TEST(ResourceParser, ChannelListUpToTheDeviceLimit) {
  CResourceParser parser;
  // 65535:0 spans 65535 - 0 + 1 = 65536 channels, exactly the limit, and the reversed ends must
  // still come out ascending.
  ASSERT_TRUE(parser.ParseChannelResource("simu://dev0/ai65535:0"));
  const std::vector<int> channels = Channels(parser);
  ASSERT_EQ(channels.size(), CResourceParser::kMaxChannels);
  EXPECT_EQ(channels.front(), 0);
  EXPECT_EQ(channels.back(), 65535);
  // Also 65536 channels, but starting at the lowest int, where careless arithmetic on the range
  // ends would overflow. Reusing the parser shows that a second parse replaces the first list.
  ASSERT_TRUE(parser.ParseChannelResource("simu://dev0/ai-2147483648:-2147418113"));
  EXPECT_EQ(Channels(parser).front(), -2147483648);
}

// Items are read as atoi reads them: blanks, a sign and digits, the rest of the item ignored, no
// digits at all channel 0.
TEST(ResourceParser, ChannelItemsAreReadAsAtoiReadsThem) {
  // A minus sign is no range mark, so "0-3" reads as 0, whereas "3x: 1y" is a range from 3 to 1
  // and gives 1, 2, 3.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"simu://dev0/ai3x", {3}},
      {"simu://dev0/aix", {0}},
      {"simu://dev0/ai0,1;2", {0, 1}},
      {"simu://dev0/ai0-3", {0}},
      {"simu://dev0/ai1:2x", {1, 2}},
      {"simu://dev0/ai 3x: 1y", {1, 2, 3}},
      {"simu://dev0/ai0/extra", {0}},
      {"simu://dev0/ai-", {0}},
      {"simu://dev0/ai+,1", {0, 1}},
      {"simu://dev0/ai1 2", {1}},
      {"simu://dev0/ai\t+7", {7}},
      {"simu://dev0/ai007", {7}},
  };
  for (const auto& [text, channels] : cases) {
    SCOPED_TRACE(text);
    CResourceParser parser;
    ASSERT_TRUE(parser.ParseChannelResource(text));
    EXPECT_EQ(Channels(parser), channels);
    // The combined parser must give the same list for the same text, so both are held to one
    // table.
    EXPECT_EQ(COxaResourceParser(text).GetChannelList(), std::list<int>(channels.begin(), channels.end()));
  }
}

// Numbers beyond int, and lists longer than any device, are refused as channel resources: no
// partial list is kept. The combined parser then reads the text as the device it names.
const char* const kRefusedLists[] = {
    "simu://dev0/ai0:2000000000",               // expands beyond any device
    "simu://dev0/ai-2147483648:2147483647",     // four billion channels
    "simu://dev0/ai0:65536",                    // one more than the limit
    "simu://dev0/ai0:40000,0:40000",            // the limit counts the whole list
    "simu://dev0/ai2147483648",                 // overflows int
    "simu://dev0/ai99999999999999999999999999",  // overflows anything
    "simu://dev0/ai-2147483649",
    "simu://dev0/ai0:99999999999",
    "simu://dev0/ai3,12345678901x",
};

TEST(ResourceParser, OverflowingChannelListsAreRefused) {
  for (const char* text : kRefusedLists) {
    SCOPED_TRACE(text);
    CResourceParser parser;
    // The limit applies to the sum: 0:40000 alone is 40001 channels and would fit, but twice that
    // is 80002, above 65536.
    EXPECT_FALSE(parser.ParseChannelResource(text));
    // In "ai3,12345678901x" the first item is valid, yet channel 3 must be dropped along with the
    // item that overflows.
    EXPECT_TRUE(Channels(parser).empty()) << "no partial list is kept";
    const COxaResourceParser combined(text);
    EXPECT_EQ(combined.GetDriverName(), "simu");
    EXPECT_EQ(combined.GetDeviceNumber(), 0);
    EXPECT_TRUE(combined.GetChannelList().empty());
  }
}

TEST(ResourceParser, DeviceNumbersThatOverflowAreRefused) {
  // The first number is one above the largest int. The last is ten times 2 to the power 64, which
  // unchecked 64-bit arithmetic would wrap to a plausible device 0.
  for (const char* text : {"simu://dev2147483648", "simu://dev-99999999999/ai0",
                           "simu://dev184467440737095516160"}) {
    SCOPED_TRACE(text);
    CResourceParser parser;
    EXPECT_FALSE(parser.ParseDeviceResource(text));
    EXPECT_FALSE(parser.ParseChannelResource(text));
    // Unlike an overflowing channel list, a bad device number spoils both forms, so there is
    // nothing to fall back to and the constructor throws.
    EXPECT_THROW(COxaResourceParser{text}, COxaException);
  }
  CResourceParser parser;
  ASSERT_TRUE(parser.ParseDeviceResource("simu://dev2147483647"));
  EXPECT_EQ(parser.GetDeviceNumber(), 2147483647);
}

TEST(ResourceParser, LongAndBinaryInputsDoNotHurt) {
  // 1 << 20 commas make far more items than the 65536 allowed, so the parse is refused although
  // each item alone would read as 0.
  const std::string longList = "simu://dev0/ai" + std::string(1 << 20, ',');  // a million items
  CResourceParser parser;
  EXPECT_FALSE(parser.ParseChannelResource(longList));
  EXPECT_TRUE(Channels(parser).empty());

  const std::string longHost = "ntvn://" + std::string(1 << 20, 'h') + "/dev1/ai0";
  // The same parser must work again after the refused list. The host is kept at full length, and
  // since it is no dotted address its address is INADDR_NONE.
  ASSERT_TRUE(parser.ParseChannelResource(longHost));
  EXPECT_EQ(parser.GetHostName().size(), std::size_t{1} << 20);
  EXPECT_EQ(parser.GetHostAddress(), INADDR_NONE);

  // The explicit length of 20 keeps the embedded and the final NUL; built from the literal alone,
  // the string would end after "si".
  const std::string binary("si\0mu://\xC3\x84\xFF/dev\x80/ai\0", 20);
  ASSERT_TRUE(parser.ParseChannelResource(binary));
  EXPECT_EQ(parser.GetDriverName(), std::string("si\0mu", 5));
  EXPECT_EQ(parser.GetHostName(), "\xC3\x84\xFF");
  EXPECT_EQ(Channels(parser), std::vector<int>{0});  // a NUL is no digit
  const std::string upperBytes = "\xC4RV://dev1";
  ASSERT_TRUE(parser.ParseDeviceResource(upperBytes));
  EXPECT_EQ(parser.GetDriverName(), "\xC4rv");  // bytes above 127 are left alone
}

// Expected getters of the combined parser. Rows that only fit the device form carry kind 0 and an
// empty list, so the getters alone do not tell such a text from one naming "ai" without channels.
struct CombinedCase {
  const char* text;
  std::string driver;
  std::string host;
  int device;
  int kind;
  std::list<int> channels;
};

TEST(OxaResourceParser, ChannelFormFirstThenDeviceForm) {
  const CombinedCase cases[] = {
      {"Simu://Dev0/AI0,2,4:7", "simu", "127.0.0.1", 0, 0, {0, 2, 4, 5, 6, 7}},
      {"simu://dev0", "simu", "127.0.0.1", 0, 0, {}},
      {"simu://", "simu", "127.0.0.1", 1, 0, {}},
      {"simu://dev0/xx1", "simu", "127.0.0.1", 0, 0, {}},
      {"ntvn://192.168.100.2/dev1/do7", "ntvn", "192.168.100.2", 1, 3, {7}},
      {"ntvn://192.168.100.2/dev5", "ntvn", "192.168.100.2", 5, 0, {}},
  };
  for (const CombinedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const COxaResourceParser parser(c.text);
    EXPECT_EQ(parser.GetDriverName(), c.driver);
    EXPECT_EQ(parser.GetHostName(), c.host);
    EXPECT_EQ(parser.GetHostAddress(), inet_addr(c.host.c_str()));
    EXPECT_EQ(parser.GetDeviceNumber(), c.device);
    EXPECT_EQ(parser.GetSubsystem(), c.kind);
    EXPECT_EQ(parser.GetChannelList(), c.channels);
  }
}

TEST(OxaResourceParser, TextOfNeitherFormThrowsBadResource) {
  for (const char* text : {"dev0/ai0", "", "simu:/dev0", "ntvn://192.168.100.2", "simu://host"}) {
    SCOPED_TRACE(text);
    // A try block rather than EXPECT_THROW, because the code and message of the exception are
    // checked too. ADD_FAILURE is reached only when the constructor accepts the text.
    try {
      COxaResourceParser parser(text);
      ADD_FAILURE() << "accepted";
    } catch (const COxaException& e) {
      EXPECT_EQ(e.GetError(), OXADAQ_ERR_BAD_RESOURCE);
      EXPECT_STREQ(e.GetErrorMessage(), "The resource string is incorrectly formatted");
    }
  }
}

// Deleting through COxaObject needs a virtual destructor there; without one the behaviour is
// undefined and the derived part might not be destroyed.
TEST(OxaResourceParser, DeletedThroughItsBase) {
  COxaObject* object = new COxaResourceParser("simu://dev0/ai0");
  EXPECT_NE(dynamic_cast<COxaResourceParser*>(object), nullptr);
  delete object;  // the sanitizer build reports the owned parser if it leaks
}

}  // namespace
}  // namespace OxaDaq
