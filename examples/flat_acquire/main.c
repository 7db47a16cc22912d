/* The framework from C, through its flat interface: the drivers the core loaded and their
 * devices, then one acquisition in the interface's call order (create, channel, timing, start,
 * read, stop, clean up, close).
 *
 *   flat_acquire [resource] [scans]     default: simu://Dev0/ai0:3 10
 *
 * Exits 0 when every call succeeded, else 1 with the failing call and the framework's message. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oxadaq/OxaDaqFlat.h>

enum { MAX_SCANS = 1000, MAX_CHANNELS = 64 };
#define RATE 1000.0                        /* scans per second */
enum { MIN_FRAME = 20, RING_FRAMES = 64 }; /* 20 ms of scans at RATE; frames in the ring */

static int Failed(const char* call, int32_t result) {
  fprintf(stderr, "flat_acquire: %s: 0x%08X %s\n", call, (unsigned)result, OxaDaqTranslateError(result));
  return 1;
}

/* Every loaded driver by index, and each driver's devices Dev0, Dev1, ... until the driver has no
 * more. A Netvane module is named by its address (ntvn://127.0.0.2/Dev0), so ntvn:// lists none. */
static void ListDevices(void) {
  char prefix[OXADAQ_DRIVER_PREFIX_ROOM];
  int32_t driver;
  for (driver = 0; OxaDaqEnumDriver(driver, prefix) == OXADAQ_SUCCESS; ++driver) {
    int device;
    printf("driver %s\n", prefix);
    for (device = 0;; ++device) {
      char resource[OXADAQ_DRIVER_PREFIX_ROOM + 16];
      char name[64] = "";
      uint32_t length = sizeof name - 1;
      OxaDaqHandle handle = NULL;
      snprintf(resource, sizeof resource, "%sDev%d", prefix, device);
      if (OxaDaqEnumDevice(resource, &handle) != OXADAQ_SUCCESS) break;
      if (OxaDaqGetDeviceName(handle, name, &length) == OXADAQ_SUCCESS) name[length] = '\0';
      printf("  %s  %s\n", resource, name);
    }
  }
}

int main(int argc, char** argv) {
  const char* resource = argc > 1 ? argv[1] : "simu://Dev0/ai0:3";
  /* The whole word is the number: "10abc" is no count of scans. */
  char* end = NULL;
  const long scans = argc > 2 ? strtol(argv[2], &end, 10) : 10;
  const int scansRead = argc <= 2 || (end != argv[2] && *end == '\0');
  static double volts[MAX_SCANS * MAX_CHANNELS];
  char version[32];
  OxaDaqHandle session = NULL;
  OxaDaqHandle stream = NULL;
  int32_t channels = 0;
  int32_t result;
  long scan;
  const int help = argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
  if (!help && argc > 1 && argv[1][0] == '-') fprintf(stderr, "flat_acquire: unknown option %s\n", argv[1]);
  if (help || argc > 3 || (argc > 1 && argv[1][0] == '-') || !scansRead || scans < 1 || scans > MAX_SCANS) {
    fprintf(help ? stdout : stderr, "usage: flat_acquire [resource] [scans 1 to %d]   (default simu://Dev0/ai0:3 10)\n",
            MAX_SCANS);
    return help ? 0 : 2;
  }
  if (OxaDaqGetVersion(version, (int32_t)sizeof version) == OXADAQ_SUCCESS) printf("OxaDaq %s\n", version);
  ListDevices();

  result = OxaDaqCreateSession(&session);
  if (result != OXADAQ_SUCCESS) return Failed("OxaDaqCreateSession", result);
  result = OxaDaqCreateAIChannel(session, resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  if (result == OXADAQ_SUCCESS) {
    result = OxaDaqGetNumberOfChannels(session, &channels);
    if (result == OXADAQ_SUCCESS && channels > MAX_CHANNELS) result = OXADAQ_ERR_OUT_OF_RANGE;
  }
  /* Frames of at least 20 ms, and a ring of 64 of them (over a second): a program kept from
   * reading for a while (a loaded machine, a sanitizer build) does not lose scans it was about to
   * read, as it does with the default ring of 4 frames of a few scans each (0x8029000E).
   * Continuous: a single-shot run behaves differently from one plug-in to the next (see the
   * README), a continuous one alike on all of them. */
  if (result == OXADAQ_SUCCESS) result = OxaDaqGetDataStreamHandle(session, &stream);
  if (result == OXADAQ_SUCCESS) result = OxaDaqSetDataStreamNumberOfFrames(stream, RING_FRAMES);
  if (result == OXADAQ_SUCCESS)
    result = OxaDaqConfigureTimingForBufferedIO(session, (int32_t)(scans > MIN_FRAME ? scans : MIN_FRAME),
                                                OxaTimingClockSourceInternal, RATE, OxaDigitalEdgeRising,
                                                OxaTimingDurationContinuous);
  if (result == OXADAQ_SUCCESS) result = OxaDaqStartSession(session);
  if (result == OXADAQ_SUCCESS) result = OxaDaqReadScaledData(session, 0, (int32_t)scans, volts);
  if (result != OXADAQ_SUCCESS) {
    (void)Failed(resource, result);
    (void)OxaDaqStopSession(session);
    (void)OxaDaqCloseSession(session);
    return 1;
  }
  result = OxaDaqStopSession(session);
  if (result == OXADAQ_SUCCESS) result = OxaDaqCleanUpSession(session);
  if (result != OXADAQ_SUCCESS) return Failed("stopping", result);
  result = OxaDaqCloseSession(session);
  if (result != OXADAQ_SUCCESS) return Failed("OxaDaqCloseSession", result);

  printf("%s: %ld scans of %d channels at %g Hz\n", resource, scans, (int)channels, RATE);
  for (scan = 0; scan < scans; ++scan) {
    int32_t c;
    printf("%8ld", scan);
    for (c = 0; c < channels; ++c) printf(" %9.4f", volts[scan * channels + c]);
    printf("\n");
  }
  return 0;
}
