/* What a LabVIEW diagram does first with the LabVIEW function library: load it by name, ask each
 * board for its capabilities, and turn the code of a refused call into its text. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "cvaqlv32/cvaqlv32.h"
#include "../example_command_line.h"

typedef __typeof__(CVGetCapabilities) GetCapabilitiesFunction;
typedef __typeof__(CVError) ErrorFunction;

static const char* gain_sets[] = {"1, 2, 4, 8", "1, 10, 100, 1000", "1, 2, 5, 10", "other"};

/* A length-prefixed string as C text. */
static const char* text_of(const uint8_t* pstr, char* out) {
  memcpy(out, pstr + 1, pstr[0]);
  out[pstr[0]] = '\0';
  return out;
}

int main(int argc, char** argv) {
  const int end = example_command_line(argc, argv, "lv_capabilities", 0,
      "usage: lv_capabilities\n"
      "Loads the LabVIEW function library by name and asks each board what it offers.\n");
  if (end >= 0) return end;
  void* library = dlopen("libcvaqlv32.so", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "lv_capabilities: %s\n", dlerror());
    return 1;
  }
  GetCapabilitiesFunction* get_capabilities = (GetCapabilitiesFunction*)dlsym(library, "CVGetCapabilities");
  ErrorFunction* error_text = (ErrorFunction*)dlsym(library, "CVError");
  if (get_capabilities == NULL || error_text == NULL) {
    fprintf(stderr, "lv_capabilities: the library lacks its exports\n");
    dlclose(library);
    return 1;
  }

  uint8_t model[CVAQLV32_PSTR_BYTES], serial[CVAQLV32_PSTR_BYTES], calibrated[CVAQLV32_PSTR_BYTES],
      manufactured[CVAQLV32_PSTR_BYTES];
  char a[CVAQLV32_PSTR_BYTES], b[CVAQLV32_PSTR_BYTES], c[CVAQLV32_PSTR_BYTES], d[CVAQLV32_PSTR_BYTES];
  int32_t ai = 0, gain_set = 0, ao = 0, lines = 0, counters = 0, ai_rate = 0, ao_rate = 0, board_class = 0;
  int32_t result = 0;
  uint32_t board = 1;
  for (; board <= 9; ++board) {
    result = get_capabilities(board, 0, model, serial, calibrated, manufactured, &ai, &gain_set, &ao, &lines,
                              &counters, &ai_rate, &ao_rate, &board_class);
    if (result != 0) break;
    printf("Board %u: %s, serial %s, made %s, calibrated %s, class 0x%X\n", (unsigned)board, text_of(model, a),
           text_of(serial, b), text_of(manufactured, c), text_of(calibrated, d), (unsigned)board_class);
    printf("  analog input  %d channels up to %d Hz, gains %s\n", ai, ai_rate,
           gain_sets[gain_set >= 0 && gain_set <= 3 ? gain_set : 3]);
    printf("  analog output %d channels up to %d Hz; %d digital lines; %d counters\n", ao, ao_rate, lines, counters);
  }

  /* The first board number without a board was refused: what LabVIEW's error cluster shows. */
  const char source_text[] = "CVGetCapabilities";
  uint8_t source[CVAQLV32_PSTR_BYTES];
  source[0] = (uint8_t)(sizeof source_text - 1);
  memcpy(source + 1, source_text, sizeof source_text - 1);
  uint8_t message[CVAQLV32_PSTR_BYTES];
  error_text(result, source, message);
  printf("Board %u: error %d: %s\n", (unsigned)board, result, text_of(message, a));
  /* The library stays loaded until the process ends, as in a LabVIEW session. */
  return 0;
}
