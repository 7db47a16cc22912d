// tabulon: writes a text file of nine integers a line into a MAT file as the 9 x lines double
// matrix "LocalDouble", column j holding line j.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MatFile.h"
#include "NineColumns.h"
#include "vcl/CommandLine.h"

namespace {

constexpr const char* kProgram = "tabulon";
constexpr const char* kUsage = "\n   Usage: tabulon <fname>\n  Translates <fname> into <fname>.mat \n";

void WaitForEnter() {
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, kProgram, kUsage);
  // Every word but help is a file name, "-x" too; anything but exactly one gets the usage.
  std::vector<std::string> files;
  while (line.Next()) files.emplace_back(line.Arg());
  if (const std::optional<int> end = line.End()) return *end;
  if (files.size() != 1) {
    std::fputs(kUsage, stdout);
    return 1;
  }
  const std::string input = files[0];
  std::printf("Reading text file %s\n", input.c_str());
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(input.c_str(), "r"));
  struct stat info {};
  if (!in || ::fstat(fileno(in.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::printf("Can't open %s for reading\n", input.c_str());
    std::fflush(stdout);
    WaitForEnter();
    return 1;
  }
  const std::vector<std::int32_t> numbers = tabulon::ReadNineColumns(in.get());
  in.reset();
  const std::size_t lines = numbers.size() / tabulon::kColumns;
  std::printf("Done, lines read = %d\n", static_cast<int>(lines));

  const std::string output = input + ".MAT";
  std::printf("Creating file %s\n", output.c_str());
  tabulon::MatFile* file = tabulon::MatOpen(output.c_str(), "w");
  if (file == nullptr) {
    std::printf("Error creating file %s\n", output.c_str());
    std::printf("(Do you have write permission in this directory?)\n");
    return 1;
  }
  // A file it could not finish is removed: a MAT file cut short is one no reader can open.
  const auto abandon = [&output] { std::remove(output.c_str()); };
  tabulon::DoubleMatrix* matrix = tabulon::CreateDoubleMatrix(tabulon::kColumns, lines);
  if (matrix == nullptr) {
    std::printf("%s : Out of memory on line %d\n", kProgram, 79);
    std::printf("Unable to create mxArray.\n");
    (void)tabulon::MatClose(file);
    abandon();
    return 1;
  }
  double* data = tabulon::MatrixData(matrix);
  for (std::size_t k = 0; k < numbers.size(); ++k) data[k] = numbers[k];
  if (tabulon::matPutVariable(file, "LocalDouble", matrix) != 0) {
    std::printf("%s :  Error using matPutVariable on line %d\n", kProgram, 88);
    tabulon::DestroyMatrix(matrix);
    (void)tabulon::MatClose(file);
    abandon();
    return 1;
  }
  tabulon::DestroyMatrix(matrix);
  if (tabulon::MatClose(file) != 0) {
    std::printf("Error closing file %s\n", output.c_str());
    abandon();
    return 1;
  }
  std::printf("Done\n");
  std::fflush(stdout);
  WaitForEnter();
  return 0;
}
