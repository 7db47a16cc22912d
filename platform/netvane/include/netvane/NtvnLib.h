// The Netvane module library: the 23 functions through which the plug-in reaches Ethernet I/O
// modules. Every function returns an int, negative on failure unless said otherwise; handles
// are 32-bit. H is a module handle, L a layer (slot) number, B a circular-buffer handle.
//
// This stand-in talks to modules over UDP on loopback (see platform/netvane/README.md).
#pragma once

#include <stdint.h>

#if defined(NTVNLIB_BUILD)
#define NTVNLIB_API __attribute__((visibility("default")))
#else
#define NTVNLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Results of our own (the functions' documented successes are 0 or a handle).
enum {
  NV_ERR_ARGUMENT = -1,      // a null pointer, a count out of range, a bad address text
  NV_ERR_HANDLE = -2,        // unknown or stale module, engine or buffer handle
  NV_ERR_UNREACHABLE = -3,   // nothing listens at the module's address and port
  NV_ERR_WAIT_TIMEOUT = -4,  // NveWaitForEvent on an input buffer: no event within the time-out
  NV_ERR_NO_REPLY = -5,      // the module did not answer within the connection's time-out
  NV_ERR_REFUSED = -6,       // the module refused: no such layer, wrong model, wrong state
  NV_ERR_NO_MEMORY = -7,
  NV_WAIT_TIMEOUT_OUT = 258  // NveWaitForEvent on an output buffer: no event within the time-out
};

// Event bits of NveWaitForEvent and NveGetEvent (reported when NveSetEvent selected them).
enum {
  NV_EVENT_DATA = 0x2,         // a frame was filled (input) or taken (output)
  NV_EVENT_DONE = 0x8,         // a single-shot run moved its frame and ended
  NV_EVENT_LAYER_FAULT = 0x10, // the layer reported a fault
  NV_EVENT_LINK_FAULT = 0x20,  // the module lost the layer's data path
  NV_EVENT_XRUN = 0x400        // overrun (input) or underrun (output)
};

NTVNLIB_API int NvOpenIOM(const char* address, int port, int timeoutMs, int flags);
NTVNLIB_API int NvCloseIOM(int module);
NTVNLIB_API int NvCmdEcho(int module, void* reply530);
NTVNLIB_API int NvCmdGetCapabilities(int module, unsigned char layer, int* more, char* piece514);
NTVNLIB_API int NvStartNvEngine(int period, int* engine, int flags);
NTVNLIB_API int NvStopNvEngine(int engine);
NTVNLIB_API int NvAcbCreate(int engine, int module, int layer, int direction, uint32_t* buffer);
NTVNLIB_API int NvAcbInitOps(uint32_t buffer, uint32_t* config, int reserved1, int reserved2, float* listClock,
                             float* conversionClock, int* channelCount, const uint32_t* channelList, int reserved3,
                             uint32_t* acbConfig16);
NTVNLIB_API int NveSetEvent(uint32_t buffer, uint32_t mask);
NTVNLIB_API int NveEnable(int on, const uint32_t* buffers, int count, int flags);
NTVNLIB_API int NveWaitForEvent(const uint32_t* buffers, int count, int flags, int timeoutMs, uint32_t* events);
NTVNLIB_API int NveGetEvent(uint32_t buffer, uint32_t* events);
NTVNLIB_API int NvAcbGetScansCopy(uint32_t buffer, void* scans, int count, int capacity, int* valid, int* available);
NTVNLIB_API int NvAcbPutScansCopy(uint32_t buffer, const void* scans, int count, int capacity, int* valid,
                                  int* available);
NTVNLIB_API int NvAcbDestroy(uint32_t buffer);
NTVNLIB_API int NvReadAIChannel(int module, int layer, int sampleFlag, int channelCount, const uint32_t* channelList,
                                void* scan);
NTVNLIB_API int NvWriteAOChannel(int module, int layer, int sampleFlag, int channelCount,
                                 const uint32_t* channelList, const void* scan);
NTVNLIB_API int NvAdv205LoadCoeff(int module, int layer, int stage, int channel, int decimation, int taps,
                                  const double* coefficients);
NTVNLIB_API int NvAdv403Read(int module, int layer, unsigned char ports[6]);
NTVNLIB_API int NvAdv403Write(int module, int layer, const unsigned char ports[6]);
NTVNLIB_API int NvAdv403SetIo(int module, int layer, uint32_t directions);
NTVNLIB_API int NvAdv40xRead(int module, int layer, uint32_t* lines);
NTVNLIB_API int NvAdv40xWrite(int module, int layer, uint32_t lines);

#ifdef __cplusplus
}
#endif
