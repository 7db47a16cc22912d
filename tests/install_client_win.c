/* The board API's Windows calling form from C, against the installed headers: opens the driver,
 * prints the number of adapters and the first adapter's model, closes. Exits 0 on success. */
#include <stdio.h>

#include <corvane/corvane32.h>

int main(void) {
  HANDLE driver = NULL;
  DWORD error = 0;
  DWORD adapters = 0;
  static CvAdapterInfo info;
  if (CvDriverOpen(&driver, &error, &adapters) != TRUE) {
    printf("CvDriverOpen failed %d\n", (int)error);
    return 1;
  }
  printf("adapters: %u\n", (unsigned)adapters);
  if (adapters > 0 && _CvGetAdapterInfo(0, &error, &info) != TRUE) {
    printf("_CvGetAdapterInfo failed %d\n", (int)error);
    return 1;
  }
  if (adapters > 0) printf("adapter 0: %.20s\n", info.name);
  return CvDriverClose(driver, &error) == TRUE ? 0 : 1;
}
