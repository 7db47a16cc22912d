/* A C program that drives a whole acquisition through the flat functions alone, against the
 * scripted plug-in the core loaded from its plug-in folder (the parent test sets the folder).
 * Prints each failed check and ends with a summary line; exits 0 only when every check held. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <oxadaq/OxaDaqFlat.h>

static int checks = 0;
static int failures = 0;

#define CHECK_EQ(actual, expected)                                                                     \
  do {                                                                                                 \
    const long long a_ = (long long)(actual), e_ = (long long)(expected);                              \
    ++checks;                                                                                          \
    if (a_ != e_) {                                                                                    \
      ++failures;                                                                                      \
      printf("%s:%d: %s is %lld (0x%llx), expected %lld\n", __FILE__, __LINE__, #actual, a_, a_, e_); \
    }                                                                                                  \
  } while (0)

#define INVALID_HANDLE ((int32_t)0x8029000Bu)
#define NO_MORE_DATA ((int32_t)0x80290017u)

enum { CHANNELS = 2, SCANS = 8 };

/* The scripted plug-in's raw value of `channel` in the `scan`-th scan read since the start. */
static uint32_t Sample(int64_t scan, int channel) { return (uint32_t)(scan * 37 + channel * 3 + 1) & 0xFFFFu; }

static void Acquire(void) {
  char prefix[OXADAQ_DRIVER_PREFIX_ROOM] = "";
  CHECK_EQ(OxaDaqEnumDriver(0, prefix), 0);
  CHECK_EQ(strcmp(prefix, "objtest://"), 0);
  CHECK_EQ(OxaDaqEnumDriver(1, prefix), NO_MORE_DATA);

  OxaDaqHandle session = NULL;
  CHECK_EQ(OxaDaqCreateSession(&session), 0);
  CHECK_EQ(OxaDaqCreateAIChannel(session, "objtest://dev0/ai0:1", -10.0, 10.0, 1), 0);
  int32_t count = 0;
  CHECK_EQ(OxaDaqGetNumberOfChannels(session, &count), 0);
  CHECK_EQ(count, CHANNELS);

  OxaDaqHandle device = NULL;
  char name[32];
  uint32_t length = sizeof name;
  CHECK_EQ(OxaDaqGetDeviceHandle(session, &device), 0);
  CHECK_EQ(OxaDaqGetDeviceName(device, name, &length), 0);
  CHECK_EQ(strcmp(name, "Test device 0"), 0);

  CHECK_EQ(OxaDaqConfigureTimingForBufferedIO(session, 64, 0, 1000.0, 0, 0), 0);
  OxaDaqHandle stream = NULL;
  int32_t sampleSize = 0;
  CHECK_EQ(OxaDaqGetDataStreamHandle(session, &stream), 0);
  CHECK_EQ(OxaDaqGetDataStreamSampleSize(stream, &sampleSize), 0);
  CHECK_EQ(sampleSize, 2);

  int32_t running = -1;
  CHECK_EQ(OxaDaqStartSession(session), 0);
  CHECK_EQ(OxaDaqIsSessionRunning(session, &running), 0);
  CHECK_EQ(running, 1);

  uint16_t raw[SCANS * CHANNELS];
  CHECK_EQ(OxaDaqReadRawData16(session, 0, SCANS, raw), 0);
  for (int scan = 0; scan < SCANS; ++scan)
    for (int channel = 0; channel < CHANNELS; ++channel) CHECK_EQ(raw[scan * CHANNELS + channel], Sample(scan, channel));
  double scaled[SCANS * CHANNELS];
  CHECK_EQ(OxaDaqReadScaledData(session, 0, SCANS, scaled), 0);
  CHECK_EQ(scaled[1] == Sample(SCANS, 1) * 0.5 - 100.0, 1);

  CHECK_EQ(OxaDaqStopSession(session), 0);
  CHECK_EQ(OxaDaqIsSessionRunning(session, &running), 0);
  CHECK_EQ(running, 0);
  CHECK_EQ(OxaDaqCleanUpSession(session), 0);

  /* Misuse: a wrong class, a NULL handle, a freed one. The outputs stay as they were. */
  OxaDaqHandle timing = NULL;
  CHECK_EQ(OxaDaqGetTimingHandle(session, &timing), 0);
  CHECK_EQ(OxaDaqStartSession(timing), INVALID_HANDLE);
  CHECK_EQ(OxaDaqGetDeviceIndex(session, &count), INVALID_HANDLE);
  CHECK_EQ(OxaDaqGetTimingTimeout(stream, &count), INVALID_HANDLE);
  CHECK_EQ(OxaDaqStartSession(NULL), INVALID_HANDLE);
  CHECK_EQ(OxaDaqCloseSession(NULL), INVALID_HANDLE);
  CHECK_EQ(OxaDaqCloseSession(session), 0);
  count = -5;
  CHECK_EQ(OxaDaqGetNumberOfChannels(session, &count), INVALID_HANDLE);
  CHECK_EQ(count, -5);
  CHECK_EQ(OxaDaqReadRawData16(session, 0, SCANS, raw), INVALID_HANDLE);
  CHECK_EQ(OxaDaqSetTimingTimeout(timing, 100), INVALID_HANDLE);
  CHECK_EQ(OxaDaqCloseSession(session), INVALID_HANDLE);
  /* The device is the driver's: it outlives the session. */
  CHECK_EQ(OxaDaqCloseDevice(device), 0);
  CHECK_EQ(OxaDaqGetDeviceIndex(device, &count), 0);
  CHECK_EQ(count, 0);
}

int main(void) {
  Acquire();
  printf("flat client: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
