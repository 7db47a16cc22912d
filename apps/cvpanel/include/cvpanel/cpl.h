// The control-panel protocol between a control panel and its applet libraries: one export,
// CPlApplet, and the messages it takes. The reply record is this suite's own; its size field
// holds this record's size.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CPL_INIT = 1,
  CPL_GETCOUNT = 2,
  CPL_INQUIRE = 3,
  CPL_SELECT = 4,
  CPL_DBLCLK = 5,
  CPL_STOP = 6,
  CPL_EXIT = 7,
  CPL_NEWINQUIRE = 8,
};

typedef struct NewCplInfo {
  uint32_t size;     // sizeof(NewCplInfo)
  uint32_t flags;
  uint32_t help_context;
  intptr_t applet_data;
  uint32_t icon;     // the icon's resource number
  char name[32];     // NUL-terminated
  char info[64];
  char help_file[128];
} NewCplInfo;

// window: the control panel's window (null when it has none); p1, p2: the message's parameters
// (for CPL_NEWINQUIRE, p2 points to a NewCplInfo).
typedef intptr_t (*CPlAppletFunction)(void* window, uint32_t message, intptr_t p1, intptr_t p2);

__attribute__((visibility("default"))) intptr_t CPlApplet(void* window, uint32_t message, intptr_t p1, intptr_t p2);

#ifdef __cplusplus
}
#endif
