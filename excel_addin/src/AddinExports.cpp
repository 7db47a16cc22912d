// The add-in's entry points, called by workbook macros.
#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))

// Does nothing: a macro calls it only to have the host load the library.
QUILLON_EXPORT void cvPreload() {}
