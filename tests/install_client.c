/* A C program built outside the tree against the installed headers and libraries: the board API's
 * C form and the framework's flat interface with its named values. It counts the boards, then reads
 * ten scans from each resource given (simulated, Corvane, Netvane) and prints one line per resource:
 *   RESOURCE: SCANS scans, first FIRST
 * Exits 0 only when every step succeeded. */
#include <stdint.h>
#include <stdio.h>

#include <corvane/cv_lib.h>
#include <oxadaq/OxaDaqFlat.h>

enum { SCANS = 10 };

static int Read(const char* resource) {
  OxaDaqHandle session = NULL;
  OxaDaqHandle stream = NULL;
  double data[SCANS * 64];
  int32_t channels = 0;
  int32_t result = OxaDaqCreateSession(&session);
  if (result == OXADAQ_SUCCESS)
    result = OxaDaqCreateAIChannel(session, resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  if (result == OXADAQ_SUCCESS) result = OxaDaqGetNumberOfChannels(session, &channels);
  if (result == OXADAQ_SUCCESS && (channels < 1 || channels > 64)) result = OXADAQ_ERR_OUT_OF_RANGE;
  /* Frames of 10 ms: a ring of 2.5 s lets a loaded machine keep the reader from it a while
   * without losing data, which would fail the run with an overrun. */
  if (result == OXADAQ_SUCCESS) result = OxaDaqGetDataStreamHandle(session, &stream);
  if (result == OXADAQ_SUCCESS) result = OxaDaqSetDataStreamNumberOfFrames(stream, 256);
  if (result == OXADAQ_SUCCESS)
    result = OxaDaqConfigureTimingForBufferedIO(session, SCANS, OxaTimingClockSourceInternal, 1000.0,
                                                OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  if (result == OXADAQ_SUCCESS) result = OxaDaqStartSession(session);
  if (result == OXADAQ_SUCCESS) result = OxaDaqReadScaledData(session, 0, SCANS, data);
  if (session != NULL) {
    (void)OxaDaqStopSession(session);
    (void)OxaDaqCloseSession(session);
  }
  if (result != OXADAQ_SUCCESS) {
    printf("%s: failed 0x%08X\n", resource, (unsigned)result);
    return 1;
  }
  printf("%s: %d scans of %d channels, first %.4f\n", resource, SCANS, (int)channels, data[0]);
  return 0;
}

int main(int argc, char** argv) {
  int failed = 0;
  int i;
  const CvApiResult boards = CvGetNumberAdapters();
  printf("boards: %d\n", boards);
  if (boards < 0) failed = 1;
  for (i = 1; i < argc; ++i) failed |= Read(argv[i]);
  return failed;
}
