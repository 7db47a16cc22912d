/*
 * Feeds hand-made argument lists to vcl::CommandLine and checks which words it takes as options,
 * values or plain arguments, and how it ends. Walk plays a small program with two options of its
 * own and returns what it kept. The order is the same throughout: Next until it is false, then
 * End, which gives 0 after a call for help, 2 after a refusal and nothing when the program may go
 * on.
 */
#include "vcl/CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Walks `args` as a program with --count N and --name VALUE of its own would; what it kept.
struct Walked {
  std::vector<std::string> arguments;
  std::vector<std::string> options;
  int count = 0;
  std::optional<int> end;
};

Walked Walk(std::vector<std::string> args) {
  // The program's name takes argv[0]. It goes in before the pointers are taken, because they point
  // into the strings of args. The closing null is not part of the count.
  args.insert(args.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  vcl::CommandLine line(static_cast<int>(args.size()), argv.data(), "tool", "usage: tool\n");
  Walked walked;
  while (line.Next()) {
    if (line.Is("--count")) {
      // -1 lies outside the range 1 to 10, so a refused number cannot be mistaken for a read one.
      walked.count = line.Number(1, 10).value_or(-1);
    } else if (line.Is("--name")) {
      if (const char* value = line.Value()) walked.arguments.emplace_back(value);
    } else if (line.IsOption()) {
      walked.options.emplace_back(line.Arg());
      // The refusal makes the next call of Next return false, so words after the bad option are
      // not seen.
      line.Refuse();
    } else {
      walked.arguments.emplace_back(line.Arg());
    }
  }
  // End may print the usage or an error; capturing both streams keeps that out of the test's own
  // output.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  walked.end = line.End();
  (void)testing::internal::GetCapturedStdout();
  (void)testing::internal::GetCapturedStderr();
  return walked;
}

TEST(CommandLine, OptionsAreTheDashedWordsOfOptionShape) {
  // A lone dash, a negative number, a Windows switch and a dashed file name are arguments.
  for (const char* argument : {"-", "-5", "/c", "-notes.txt", "file"}) {
    const Walked walked = Walk({argument});
    EXPECT_EQ(walked.arguments, std::vector<std::string>{argument}) << argument;
    EXPECT_FALSE(walked.end) << argument;
  }
  for (const char* option : {"--bogus", "-x", "--"}) {
    const Walked walked = Walk({"a", option, "b"});
    EXPECT_EQ(walked.options, std::vector<std::string>{option});
    EXPECT_EQ(walked.end, 2) << option;
    EXPECT_EQ(walked.arguments, std::vector<std::string>{"a"}) << "the walk stops at the refusal";
  }
}

TEST(CommandLine, HelpEndsTheWalkWithZeroAndValuesAreChecked) {
  // The walk is over at --help, so the unknown option behind it does not turn the 0 into a 2.
  EXPECT_EQ(Walk({"a", "--help", "--bogus"}).end, 0);
  EXPECT_EQ(Walk({"-h"}).end, 0);
  EXPECT_EQ(Walk({"--name", "--help"}).arguments, std::vector<std::string>{"--help"}) << "a value is only a value";
  const Walked counted = Walk({"--count", "7"});
  EXPECT_EQ(counted.count, 7);
  EXPECT_FALSE(counted.end);
  // In turn: no value, one below the range, one above it, a number with text behind it, and a name
  // without its value.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--count"}, {"--count", "0"},
                                                                                   {"--count", "11"}, {"--count", "7x"},
                                                                                   {"--name"}}) {
    EXPECT_EQ(Walk(bad).end, 2) << bad[0] << " " << bad.size();
  }
}

// A long option's value after "=" is read as the next word is, and checked alike; an "=" with
// nothing after it gives no value; a value given to an option that takes none is refused.
TEST(CommandLine, ALongOptionsValueMayFollowAnEqualsSign) {
  // Only the first "=" separates, so --name=a=b carries the value "a=b".
  const Walked counted = Walk({"--count=7", "--name=a=b", "c"});
  EXPECT_EQ(counted.count, 7);
  EXPECT_EQ(counted.arguments, (std::vector<std::string>{"a=b", "c"}));
  EXPECT_FALSE(counted.end);
  EXPECT_EQ(Walk({"--name=", "c"}).end, 2) << "an empty value after \"=\" is no value";
  EXPECT_EQ(Walk({"--name=--help"}).arguments, std::vector<std::string>{"--help"}) << "a value is only a value";
  EXPECT_EQ(Walk({"--help=x"}).end, 2) << "only --help itself asks for help";
  // Runs a walk that must fail and returns the first line of its error text. --flag is accepted
  // without its value being asked for, which is how an option that takes none is written.
  const auto told = [](std::vector<std::string> args) {
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    vcl::CommandLine line(static_cast<int>(argv.size()), argv.data(), "tool", "usage: tool\n");
    while (line.Next()) {
      if (line.Is("--count")) {
        (void)line.Number(1, 10);
      } else if (!line.Is("--flag")) {
        line.Refuse();
      }
    }
    // Capturing starts after the walk, so the text compared is what End prints, not something
    // written during the refusal.
    testing::internal::CaptureStderr();
    const std::optional<int> end = line.End();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, 2) << err;
    return err.substr(0, err.find('\n'));
  };
  EXPECT_EQ(told({"--count=0"}), "tool: --count takes a whole number from 1 to 10, not \"0\"");
  EXPECT_EQ(told({"--count="}), "tool: --count takes a whole number from 1 to 10, not \"\"");
  EXPECT_EQ(told({"--flag=1"}), "tool: --flag takes no value");
  // The valid --count behind the fault neither clears the refusal nor changes its text.
  EXPECT_EQ(told({"--flag=1", "--count", "3"}), "tool: --flag takes no value");
  // Names must match whole: --counts is not taken for --count, and the message repeats the word
  // with its value.
  EXPECT_EQ(told({"--counts=3"}), "tool: unknown option --counts=3");
  // With no value at all there is nothing to quote, unlike "--count=", whose message ends in not
  // "".
  EXPECT_EQ(told({"--count"}), "tool: --count takes a whole number from 1 to 10");
}

TEST(CommandLine, TheRefusalSaysWhatWasWrongThenTheUsage) {
  char program[] = "tool", option[] = "--count", value[] = "0";
  char* argv[] = {program, option, value, nullptr};
  vcl::CommandLine line(3, argv, "tool", "usage: tool [--count N]\n");
  while (line.Next())
    if (line.Is("--count")) (void)line.Number(1, 10);
  // Number has already refused the 0 by now; the first refusal is the one End tells.
  line.Refuse("a later fault is not told");
  testing::internal::CaptureStderr();
  EXPECT_EQ(line.End(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tool: --count takes a whole number from 1 to 10, not \"0\"\nusage: tool [--count N]\n");
}

}  // namespace
