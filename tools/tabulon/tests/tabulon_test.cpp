// The program on tables made here; its MAT files read back with libmatio: class, dimensions and
// column order, and, where GNU Octave is installed, loaded by it.
#include <matio.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using tools::test::RunProgram;

struct MatVariable {
  bool found = false;
  matio_classes klass = MAT_C_EMPTY;
  int rank = 0;
  std::size_t rows = 0, columns = 0;
  bool complex = false;
  std::vector<double> data;
};

MatVariable ReadBack(const fs::path& file, const char* name = "LocalDouble") {
  MatVariable v;
  mat_t* mat = Mat_Open(file.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr) return v;
  EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT5);
  if (matvar_t* var = Mat_VarRead(mat, name)) {
    v.found = true;
    v.klass = var->class_type;
    v.rank = var->rank;
    v.rows = var->dims[0];
    v.columns = var->rank > 1 ? var->dims[1] : 0;
    v.complex = var->isComplex != 0;
    if (var->class_type == MAT_C_DOUBLE && var->data != nullptr) {
      const auto* d = static_cast<const double*>(var->data);
      v.data.assign(d, d + v.rows * v.columns);
    }
    Mat_VarFree(var);
  }
  Mat_Close(mat);
  return v;
}

class Tabulon : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tools::test::ScratchFolder("tabulon"); }
  tools::test::ProgramRun Run(const std::vector<std::string>& args) { return RunProgram(TABULON_PATH, args, dir_); }
  void Write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  fs::path dir_;
};

TEST_F(Tabulon, LinesBecomeColumnsOfLocalDouble) {
  // Three full lines (blanks and tabs of any width, signs), then a line of eight: 9 x 3.
  Write("table.txt", "1 2 3 4 5 6 7 8 9\n-10\t20  30 40 50 60 70 80 +90\r\n"
                     "2147483647 -2147483648 0 0 0 0 0 0 1\n1 2 3 4 5 6 7 8\n11 12 13 14 15 16 17 18 19\n");
  const auto run = Run({"table.txt"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "Reading text file table.txt\nDone, lines read = 3\nCreating file table.txt.MAT\nDone\n");
  const MatVariable v = ReadBack(dir_ / "table.txt.MAT");
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.klass, MAT_C_DOUBLE);
  EXPECT_FALSE(v.complex);
  EXPECT_EQ(v.rank, 2);
  EXPECT_EQ(v.rows, 9u);
  EXPECT_EQ(v.columns, 3u);
  const std::vector<double> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10, 20, 30, 40, 50, 60, 70, 80, 90,
                                    2147483647.0, -2147483648.0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(v.data, want) << "column j holds line j";

  // The reading stops at the first line that is not nine integers, and never takes numbers
  // from the next line into a short one.
  for (const auto& [text, lines] : std::vector<std::pair<std::string, std::size_t>>{
           {"", 0},
           {"\n\n  \n", 0},
           {"1 2 3\n4 5 6 7 8 9 10 11 12\n", 0},
           {"1 2 3 4 5 6 7 8 9\n\n1 2 3 4 5 6 7 8 9\n", 2},
           {"1 2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8 9\n", 0},
           {"1 2 3 4 5 6 7 8 x\n", 0},
           {"1 2 3 4 5 6 7 8 9x\n", 0},
           {"1 2 3 4 5 6 7 8 2147483648\n", 0},
           {"1.5 2 3 4 5 6 7 8 9\n", 0},
           {"1 2 3 4 5 6 7 8 9", 1},
       }) {
    Write("t.txt", text);
    const auto r = Run({"t.txt"});
    EXPECT_EQ(r.exitCode, 0) << text;
    EXPECT_NE(r.out.find("Done, lines read = " + std::to_string(lines) + "\n"), std::string::npos) << text << r.out;
    const MatVariable t = ReadBack(dir_ / "t.txt.MAT");
    EXPECT_TRUE(t.found) << text;
    EXPECT_EQ(t.rows, 9u);
    EXPECT_EQ(t.columns, lines) << text;
  }
}

TEST_F(Tabulon, NinetyThousandLinesAtMost) {
  std::string text;
  text.reserve(100000 * 20);
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + " 1 2 3 4 5 6 7 " + std::to_string(-i) + "\n";
  Write("big.txt", text);
  const auto run = Run({"big.txt"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Done, lines read = 90000\n"), std::string::npos);
  const MatVariable v = ReadBack(dir_ / "big.txt.MAT");
  ASSERT_EQ(v.columns, 90000u);
  EXPECT_EQ(v.data[9 * 89999], 89999.0);
  EXPECT_EQ(v.data[9 * 89999 + 8], -89999.0);
}

TEST_F(Tabulon, WrongCallsAndFilesEndWithOne) {
  const std::string usage = "\n   Usage: tabulon <fname>\n  Translates <fname> into <fname>.mat \n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a", "b"}}) {
    const auto run = Run(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, usage);
  }
  // A missing file and a folder: the message, then a wait for Enter (here the input's end).
  for (const char* name : {"missing.txt", "."}) {
    const auto run = Run({name});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, std::string("Reading text file ") + name + "\nCan't open " + name + " for reading\n");
  }
  // An output that cannot be created.
  fs::create_directories(dir_ / "ro");
  Write("ro/t.txt", "1 2 3 4 5 6 7 8 9\n");
  fs::create_directories(dir_ / "ro" / "t.txt.MAT");
  const auto run = Run({"ro/t.txt"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Reading text file ro/t.txt\nDone, lines read = 1\nCreating file ro/t.txt.MAT\n"
                     "Error creating file ro/t.txt.MAT\n(Do you have write permission in this directory?)\n");
}

// A disk that fills during the write: libmatio answers success for what its stream failed to
// write, and the program said "Done" and left a file cut short. A write past the file size limit
// fails as on a full disk; a small file system is mounted where the test may (root, in a mount
// namespace of its own). What it could not finish is removed.
TEST_F(Tabulon, AFullDiskEndsWithItsMessageAndOne) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "1 2 3 4 5 6 7 8 " + std::to_string(i) + "\n";
  Write("t.txt", text);
  const std::uint64_t whole = 128 + 72 + 8 * 9 * 500;  // the file's size when all is written
  const std::string start = "Reading text file t.txt\nDone, lines read = 500\nCreating file t.txt.MAT\n";
  struct Case {
    rlim_t limit;
    const char* says;
  };
  // Far short of the file: its put fails; short by less than the stream holds back: its close.
  for (const Case c : {Case{16384, "tabulon :  Error using matPutVariable on line 88\n"},
                       Case{whole - 100, "Error closing file t.txt.MAT\n"}}) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = c.limit;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead, as on a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto run = Run({"t.txt"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(run.exitCode, 1) << c.limit;
    EXPECT_EQ(run.out, start + c.says) << c.limit;
    EXPECT_FALSE(fs::exists(dir_ / "t.txt.MAT")) << c.limit << ": the file cut short is left behind";
  }
  const auto unlimited = Run({"t.txt"});
  EXPECT_EQ(unlimited.exitCode, 0);
  EXPECT_EQ(fs::file_size(dir_ / "t.txt.MAT"), whole);

  // A file system of 32 kB holding the table: the file cannot fit beside it.
  fs::create_directories(dir_ / "small");
  const auto mounted = RunProgram("/bin/sh",
                                  {"-c",
                                   "unshare --mount sh -c 'mount -t tmpfs -o size=32k none small && "
                                   "cp t.txt small/ && cd small && exec " TABULON_PATH " t.txt'"},
                                  dir_);
  if (mounted.out.rfind("Reading text file", 0) != 0)
    GTEST_SKIP() << "no small file system can be mounted here (it needs root and mount namespaces): " << mounted.err;
  EXPECT_EQ(mounted.exitCode, 1);
  EXPECT_EQ(mounted.out, start + "tabulon :  Error using matPutVariable on line 88\n");
}

// GNU Octave, where it is installed, loads the file and sees the same matrix.
TEST_F(Tabulon, OctaveLoadsTheFile) {
  if (std::system("command -v octave-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU Octave is not installed";
  Write("o.txt", "1 2 3 4 5 6 7 8 9\n10 11 12 13 14 15 16 17 18\n");
  ASSERT_EQ(Run({"o.txt"}).exitCode, 0);
  const auto run = RunProgram("/bin/sh", {"-c",
      "octave-cli --no-gui --quiet --eval \"load('o.txt.MAT'); disp(class(LocalDouble)); disp(size(LocalDouble)); "
      "disp(LocalDouble(:,2)')\""}, dir_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("double"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("9   2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("10   11   12   13   14   15   16   17   18"), std::string::npos) << run.out;
}

}  // namespace
