// Loaded by the tests of the library functions.
extern "C" __attribute__((visibility("default"))) int OxaOsTestAnswer() { return 42; }
