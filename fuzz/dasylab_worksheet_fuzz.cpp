// Any bytes as a worksheet file of dlab-host, run against a host with a small extension loaded
// (a ramp source and a sink): statements run until the first that cannot be, which is named by
// its line; the host's report of what ran is printed. Never a crash, and bounded memory.
#include <dlfcn.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "dasylab/DlabHost.h"
#include "dasylab/DlabScript.h"
#include "fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The host closes the extension after each input; held open here as well, it stays mapped,
  // as libFuzzer's coverage counters in it must (the extension starts afresh at each load).
  static void* const held = ::dlopen(PROBE_EXTENSION, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  Check(held != nullptr);
  dlab::Host host;
  std::string error;
  Check(host.LoadExtension(PROBE_EXTENSION, &error) == 1);
  std::istringstream in{std::string(fuzz::Text(data, size))};
  std::ostringstream out;
  if (!dlab::RunScript(host, in, out, error)) Check(error.starts_with("line "));
  dlab::PrintReport(host, out);
  return 0;
}
