/* A library as a careless add-in or driver may be: beside a function it exports a data object,
 * which a host that calls names from a script must refuse to call. */
#define PROBE_EXPORT __attribute__((visibility("default")))

PROBE_EXPORT int probeData[4] = {1, 2, 3, 4};
PROBE_EXPORT const char probeText[] = "not code";

PROBE_EXPORT void probeCall(int value) { probeData[0] = value; }
