// A second process that opens an adapter through the Windows form and prints the outcome: 0,
// or the error code as a signed number.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/corvane32.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "open") return 2;
  HANDLE driver = nullptr, adapter = nullptr;
  DWORD error = 0, count = 0;
  if (!CvDriverOpen(&driver, &error, &count)) return 3;
  const BOOL opened = _CvAdapterOpen(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)), &error, &adapter);
  std::printf("%d\n", opened ? 0 : static_cast<int>(error));
  if (opened) (void)_CvAdapterClose(adapter, &error);
  (void)CvDriverClose(driver, &error);
  return 0;
}
