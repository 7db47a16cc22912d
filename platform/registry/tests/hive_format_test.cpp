// The text form of a root key's file: what a person may write by hand is read, and what cannot
// be read is refused as a whole.
#include "hive.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane::registry;
using detail::Hive;

TEST(HiveFormat, AHandWrittenFileIsRead) {
  Hive hive;
  ASSERT_EQ(hive.Parse("; comment\r\n"
                       "# another\n"
                       "\n"
                       "[Software\\Oxa\\OOP]\r\n"
                       "\"PluginDir\"=\"/opt/\\\"x\\\"\\x41\"\n"
                       "\"TransferMode\"=dword:1f\n"
                       "@=\"default\"\n"
                       "[Software\\Empty]\n"),
            Status::Ok);
  detail::Node* oop = hive.Find({"software", "OXA", "oop"});
  ASSERT_NE(oop, nullptr);
  EXPECT_EQ(std::get<std::string>(oop->values.at("plugindir").data), "/opt/\"x\"A");
  EXPECT_EQ(std::get<std::uint32_t>(oop->values.at("transfermode").data), 0x1Fu);
  EXPECT_EQ(std::get<std::string>(oop->values.at("").data), "default");
  EXPECT_NE(hive.Find({"Software", "Empty"}), nullptr);

  // Written back, the file reads as the same tree (empty keys included).
  std::string text = hive.Serialize("HKEY_LOCAL_MACHINE");
  Hive again;
  ASSERT_EQ(again.Parse(text), Status::Ok);
  EXPECT_EQ(again.Serialize("HKEY_LOCAL_MACHINE"), text);
  EXPECT_NE(text.find("\"TransferMode\"=dword:0000001F\n"), std::string::npos);
  EXPECT_NE(text.find("[Software\\Empty]\n"), std::string::npos);
}

TEST(HiveFormat, ValuesOfTheRootKeyItselfRoundTrip) {
  Hive hive;
  ASSERT_EQ(hive.Parse("[]\n\"Top\"=dword:2\n[Child]\n"), Status::Ok);
  std::string text = hive.Serialize("HKEY_USERS");
  Hive again;
  ASSERT_EQ(again.Parse(text), Status::Ok);
  EXPECT_EQ(std::get<std::uint32_t>(again.Find({})->values.at("top").data), 2u);
  EXPECT_NE(again.Find({"child"}), nullptr);
}

TEST(HiveFormat, LinesThatCannotBeReadMakeTheFileCorrupt) {
  const char* bad[] = {
      "\"Orphan\"=dword:1\n",                   // value before any key
      "[Software\n",                            // unterminated key
      "[Software\\..]\n",                       // refused key name
      "[a\\\\b]\n",                             // empty component
      "[Software]\nName=\"x\"\n",               // unquoted name
      "[Software]\n\"x\"=dword:\n",             // no digits
      "[Software]\n\"x\"=dword:123456789\n",    // more than 32 bits
      "[Software]\n\"x\"=dword:12g4\n",         // not hex
      "[Software]\n\"x\"=\"open\n",             // unterminated text
      "[Software]\n\"x\"=\"a\" trailing\n",     // junk after the text
      "[Software]\n\"x\"=\"\\q\"\n",            // unknown escape
      "[Software]\n\"x\"=\"\\x4\"\n",           // short hex escape
      "[Software]\n\"x\"=\"\\x00\"\n",          // NUL in a text
      "[Software]\n\"x\"=hex:00\n",             // unknown type
  };
  for (const char* text : bad) {
    Hive hive;
    EXPECT_EQ(hive.Parse(text), Status::Corrupt) << text;
  }
}

}  // namespace
