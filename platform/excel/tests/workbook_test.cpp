// The workbook file, the C interface's records and xl-host's example.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "excel/Host.h"
#include "excel/Script.h"
#include "excel/Workbook.h"
#include "run_command.h"

namespace excel {
namespace {

// The values sit at the edges: the last row and column, a number that needs an exponent, and a
// text with a quote, a backslash and a line break, which are the three characters Quote escapes.
TEST(WorkbookFile, RoundTripKeepsCellsPropertiesMacrosAndTheActiveSheet) {
  Workbook book("b.xlq");
  Sheet& data = book.AddSheet("Data sheet");
  data.Set(1, 1, 3.25);
  data.Set(65536, 256, -1e-300);
  data.Set(2, 3, true);
  data.Set(3, 3, std::string("say \"hi\"\\\nnext line"));
  book.AddSheet("Other").Set(1, 2, 0.1);
  // Spelled differently from the sheet on purpose; the file must still carry the name as it was
  // added.
  book.Activate("OTHER");
  // The smallest 32-bit integer, written as a difference because 2147483648 alone does not fit an
  // int.
  book.AddProperty({"AInChannels", PropertyType::Number, std::int32_t{-2147483647 - 1}});
  book.AddProperty({"Enabled", PropertyType::Boolean, false});
  // The # must survive: it starts a comment only as the first character of a line's first word.
  book.AddProperty({"Columns", PropertyType::String, std::string("1&2!0@1#")});
  book.SetMacro({"UpdateData", "cvUpdate", {"$1"}});
  book.SetMacro({"Empty", "", {}});

  std::string error;
  auto read = ReadWorkbook(WriteWorkbook(book), "b.xlq", error);
  ASSERT_TRUE(read) << error;
  // Comparing the two texts covers all that is written, but would miss a loss both writings share.
  // The lines below therefore look at single values in the book that was read.
  EXPECT_EQ(WriteWorkbook(*read), WriteWorkbook(book));
  EXPECT_EQ(read->ActiveSheet()->name, "Other");
  EXPECT_EQ(std::get<std::string>(read->FindSheet("data SHEET")->Get(3, 3)), "say \"hi\"\\\nnext line");
  EXPECT_EQ(std::get<double>(read->FindSheet("Data sheet")->Get(65536, 256)), -1e-300);
  EXPECT_EQ(read->FindMacro("updatedata")->arguments, std::vector<std::string>{"$1"});
}

// The refused second property must change nothing, so the first spelling is still there
// afterwards.
TEST(WorkbookFile, PropertyNamesIgnoreLetterCase) {
  Workbook book("b");
  EXPECT_TRUE(book.AddProperty({"Rate", PropertyType::Number, 1}));
  EXPECT_FALSE(book.AddProperty({"RATE", PropertyType::String, std::string("x")}));
  EXPECT_EQ(book.FindProperty("rate")->name, "Rate");
}

// The expected messages are compared whole. Two of them have no line number, because an empty file
// and an unknown active sheet come to light only after the last line.
TEST(WorkbookFile, BadTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Several cases lie one step past a limit: A0 is below the first row, A65537 is past the last,
  // and IW is column 9 * 26 + 23 = 257 where 256 is the last. The property n repeats N, since
  // letter case is ignored.
  const Case cases[] = {
      {"", "empty file"},
      {"workbook 2\n", "line 1: not a workbook file of version 1"},
      {"workbook 1\ncell A1 number 1\n", "line 2: a cell before any sheet"},
      {"workbook 1\nsheet S\ncell A0 number 1\n", "line 3: bad cell name A0"},
      {"workbook 1\nsheet S\ncell IW1 number 1\n", "line 3: bad cell name IW1"},
      {"workbook 1\nsheet S\ncell A65537 number 1\n", "line 3: bad cell name A65537"},
      {"workbook 1\nsheet S\ncell A1 number x\n", "line 3: bad cell value"},
      {"workbook 1\nsheet S\ncell A1 number inf\n", "line 3: bad cell value"},
      {"workbook 1\nsheet \"S\n", "line 2: unclosed quote or unknown escape"},
      {"workbook 1\nproperty number N 99999999999\n", "line 2: bad property"},
      {"workbook 1\nproperty number N 1\nproperty string n x\n", "line 3: property name empty or repeated"},
      {"workbook 1\nmacro M cvUpdate $0\n", "line 2: bad macro argument $0"},
      {"workbook 1\nactive Nowhere\n", "active sheet Nowhere not found"},
      {"workbook 1\nformula A1\n", "line 2: unknown statement formula"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadWorkbook(c.text, "b", error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The folder comes from the environment, with /tmp as the fallback.
std::string Scratch(const std::string& name) {
  const char* dir = std::getenv("TEST_SCRATCH_DIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

TEST(WorkbookFile, FilesAreWrittenWholeAndMissingOnesReported) {
  Workbook book("x");
  book.AddSheet("S").Set(1, 1, 2.0);
  std::string error;
  const std::string path = Scratch("whole.xlq");
  ASSERT_TRUE(SaveWorkbookFile(book, path, error)) << error;
  auto loaded = LoadWorkbookFile(path, error);
  ASSERT_TRUE(loaded) << error;
  // The name comes from the path, not from the book saved, which was called x.
  EXPECT_EQ(loaded->Name(), "whole.xlq");
  EXPECT_FALSE(LoadWorkbookFile(Scratch("absent.xlq"), error));
  EXPECT_EQ(error, "cannot open " + Scratch("absent.xlq"));
  // The temporary file goes in the target's folder, so a missing folder already fails at the
  // write, before any rename.
  EXPECT_FALSE(SaveWorkbookFile(book, Scratch("no/such/folder/b.xlq"), error));
}

// The first half runs a script that succeeds and checks all its output; the second gives each
// failing script a host of its own, so that no book or status is left over from the case before.
TEST(HostScript, CommandsAndTheirFailures) {
  Host host;
  std::istringstream script(
      "new\nsheet Results\nset B2 number 7\nset A1 bool FALSE\nprint Results\nstatus\n");
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(RunScript(host, script, out, error)) << error;
  // B2 was set first but A1 is printed first: the order is that of the cells, not of the commands.
  // The status text is empty, which leaves the blank after the word.
  EXPECT_EQ(out.str(), "new Book1\nResults!A1 FALSE\nResults!B2 7\nstatus \n");

  for (auto [text, why] : {std::pair{"frobnicate\n", "line 1: unknown command or wrong arguments: frobnicate"},
                           {"set A1 number 1\n", "line 1: no workbook is active"},
                           {"new\nrun Nothing\n", "line 2: The macro 'Nothing' cannot be found"},
                           {"call cvPreload\n", "line 1: no such export: cvPreload"},
                           {"load \"\"\n", "line 1: an add-in is named by its file"},
                           {"new\nsave\n", "line 2: the workbook has no file yet: give one"},
                           {"pump -1\n", "line 1: pump takes 0 to 600000 milliseconds"},
                           // The script's line alone, not that of the host's own statement text.
                           {"new\nset A1 number abc\n", "line 2: bad cell value"},
                           {"new\nproperty number N x\n", "line 2: bad property"},
                           {"new\nwait Done 0\n", "line 2: the status bar did not read \"Done\" within 0 ms"}}) {
    Host fresh;
    std::istringstream bad(text);
    EXPECT_FALSE(RunScript(fresh, bad, out, error)) << text;
    EXPECT_EQ(error, why);
  }
}

// A script that fails, a failed expectation among its ways, ends the program with 1 and the
// script's line on standard error.
TEST(XlHost, AFailingScriptEndsWithOne) {
  // The doubled backslashes leave \n for printf to turn into line breaks. The status of a pipeline
  // is that of its last command, here xl-host, so RunCommand returns false when the script fails.
  const std::string dir = Scratch("failing");
  std::string output;
  EXPECT_FALSE(testing::RunCommand("mkdir -p '" + dir + "' && cd '" + dir + "' && printf 'new\\nwait Ready 10\\n' | '" XL_HOST "'",
                                   output));
  // The output line comes first although both streams share one pipe, because std::cerr is tied to
  // std::cout and flushes it before writing.
  EXPECT_EQ(output, "new Book1\nxl-host: line 2: the status bar did not read \"Ready\" within 10 ms\n");
}

// A script calls what the loaded add-in exports itself, never what its dependencies define (the C
// library's free, abort and exit ran, and free crashed the host).
TEST(XlHost, AScriptCallsOnlyTheAddInsOwnExports) {
  const std::string dir = Scratch("foreign");
  struct Case {
    const char* calls;
    const char* says;
  };
  for (const Case c : {Case{"call free 4096", "line 3: no such export: free"}, Case{"call abort", "line 3: no such export: abort"},
                       Case{"call exit 7", "line 3: no such export: exit"},
                       Case{"macro M free 4096\\nrun M", "line 4: no such export: free"}}) {
    std::string output;
    // The echo adds the exact exit status to the output. RunCommand's own result would be that of
    // echo, so it is not used.
    testing::RunCommand("mkdir -p '" + dir + "' && cd '" + dir + "' && printf 'load libQuillon.so\\nnew\\n" +
                            c.calls + "\\n' | '" XL_HOST "' 2>&1; echo rc=$?",
                        output);
    EXPECT_EQ(output, std::string("new Book1\nxl-host: ") + c.says + "\nrc=1\n") << c.calls;
  }
}

// A script calls only functions: a data object the add-in exports is refused by its line, where
// the host called it as code and ended with SIGSEGV.
TEST(XlHost, AScriptCallsNoDataTheAddInExports) {
  const std::string dir = Scratch("data");
  for (const char* data : {"probeData", "probeText"}) {
    std::string output;
    testing::RunCommand("mkdir -p '" + dir + "' && cd '" + dir +
                            "' && printf 'load " EXPORT_PROBE_LIBRARY "\\ncall probeCall 5\\ncall " + data +
                            "\\n' | '" XL_HOST "' 2>&1; echo rc=$?",
                        output);
    EXPECT_EQ(output, std::string("xl-host: line 3: no such export: ") + data + "\nrc=1\n") << data;
  }
}

// The example of the README, run by xl-host itself: the workbook is made, saved, closed and
// opened again from its file.
TEST(XlHost, TheReadmeExampleSavesAndReopensAWorkbook) {
  const std::string dir = Scratch("example");
  // Removes what an earlier run left, so the file checked below can only come from this one.
  std::remove((dir + "/first-book.xlq").c_str());
  std::string output;
  ASSERT_TRUE(testing::RunCommand("mkdir -p '" + dir + "' && cd '" + dir + "' && '" XL_HOST "' '" EXAMPLE_SCRIPT "'", output))
      << output;
  // The cells come row by row, B1 before A2, and the numbers in their shortest form: 0 and 1.25.
  EXPECT_EQ(output,
            "new Book1\n"
            "Sheet1!A1 Channel\n"
            "Sheet1!B1 Volts\n"
            "Sheet1!A2 0\n"
            "Sheet1!B2 1.25\n"
            "Sheet1!C2 TRUE\n"
            "property AInChannels = 4\n"
            "property AInEnabled = TRUE\n"
            "property Columns = 1&2!0@1#\n");
  std::ifstream saved(dir + "/first-book.xlq");
  std::stringstream text;
  text << saved.rdbuf();
  // Read from the file itself, since the printed output shows no macros and gives the property
  // without its quotes or type.
  EXPECT_NE(text.str().find("property string \"Columns\" \"1&2!0@1#\"\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("macro \"UpdateData\" cvUpdate $1\n"), std::string::npos);
}

}  // namespace
}  // namespace excel
