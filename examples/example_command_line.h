/* The command line as every example answers it: --help or -h prints its usage on standard output
   and it ends with 0; an option it does not know, or more arguments than it takes, prints what was
   wrong and the usage on standard error, and it ends with 2. For C and C++ alike. */
#ifndef CORVANE_EXAMPLE_COMMAND_LINE_H
#define CORVANE_EXAMPLE_COMMAND_LINE_H

#include <stdio.h>
#include <string.h>

/* The exit code to end with now, or -1 to go on with the arguments; `most` arguments at most. An
   option is an argument that begins with "-" and goes on with no digit. */
static inline int example_command_line(int argc, char** argv, const char* name, int most, const char* usage) {
  int i;
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(usage, stdout);
      return 0;
    }
  }
  for (i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0' && (argv[i][1] < '0' || argv[i][1] > '9')) {
      fprintf(stderr, "%s: unknown option %s\n%s", name, argv[i], usage);
      return 2;
    }
  }
  if (argc - 1 > most) {
    fprintf(stderr, "%s: %d argument%s at most\n%s", name, most, most == 1 ? "" : "s", usage);
    return 2;
  }
  return -1;
}

#endif
