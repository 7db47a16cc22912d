// Acquires scans from a resource string through an OxaDaq session and prints them as text
// columns: volts for analog inputs, hexadecimal words for digital inputs.
//
//   acquire [resource] [rate] [scans]     default: simu://Dev0/ai0:3 1000 20
//
// A rate of 0 reads single scans in simple I/O instead of a buffered acquisition; it is the
// default rate of a digital input, as few devices clock theirs. It reads analog inputs (ai) and
// digital inputs (di); other resources are refused with a message.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>
#include "../example_command_line.h"

using namespace OxaDaq;

namespace {

constexpr int kMaxFrame = 1000;  // scans per frame of a buffered run

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

// The kind of a resource's channels: the letters after its last '/' ("ai", "di", "ao", ...), in
// lower case.
std::string Kind(const std::string& resource) {
  std::string kind;
  for (std::size_t at = resource.rfind('/') + 1; at < resource.size() && std::isalpha(static_cast<unsigned char>(resource[at])); ++at)
    kind += static_cast<char>(std::tolower(static_cast<unsigned char>(resource[at])));
  return kind;
}

bool IsDigital(const std::string& resource) { return Kind(resource) == "di"; }

void PrintHeader(COxaSession& session) {
  std::printf("%8s", "scan");
  for (int32_t j = 0; j < session.GetNumberOfChannels(); ++j) {
    const std::string name = (IsDigital(session.GetChannel(j)->GetResourceName()) ? "di" : "ai") +
                             std::to_string(session.GetChannel(j)->GetIndex());
    std::printf(" %10s", name.c_str());
  }
  std::printf("\n");
}

int Acquire(const std::string& resource, double rate, int scans) {
  const bool digital = IsDigital(resource);
  COxaSession session;
  if (digital) {
    session.CreateDIChannel(resource);
  } else {
    session.CreateAIChannel(resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  }
  // Frames of at least 20 ms, and a ring of over a second of them: a host kept from reading a
  // while (a loaded machine, a sanitizer build) does not lose data it was about to read.
  const int frame = std::min(std::max(scans, static_cast<int>(std::min(rate / 50.0, double{kMaxFrame}))), kMaxFrame);
  if (rate > 0.0) {
    session.GetDataStream()->SetNumberOfFrames(64);
    session.ConfigureTimingForBufferedIO(frame, OxaTimingClockSourceInternal, rate, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  } else {
    session.ConfigureTimingForSimpleIO();
  }
  session.Start();
  const auto n = static_cast<std::size_t>(session.GetNumberOfChannels());
  char timing[48] = " in simple I/O";
  if (rate > 0.0) std::snprintf(timing, sizeof timing, " at %g Hz", rate);
  std::printf("%s: %s, %d scan%s%s\n", resource.c_str(), session.GetDevice()->GetDeviceName().c_str(), scans, scans == 1 ? "" : "s",
              timing);
  PrintHeader(session);
  COxaAnalogScaledReader analog(session.GetDataStream());
  COxaDigitalReader words(session.GetDataStream());
  const int block = rate > 0.0 ? std::min(frame, scans) : 1;
  std::vector<double> volts(static_cast<std::size_t>(block) * n);
  std::vector<uint16_t> bits(static_cast<std::size_t>(block) * n);
  for (int done = 0; done < scans;) {
    const int count = std::min(block, scans - done);
    digital ? words.ReadMultipleScans(count, bits.data()) : analog.ReadMultipleScans(count, volts.data());
    for (int s = 0; s < count; ++s) {
      std::printf("%8d", done + s);
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t at = static_cast<std::size_t>(s) * n + j;
        digital ? std::printf("     0x%04X", bits[at]) : std::printf(" %10.4f", volts[at]);
      }
      std::printf("\n");
    }
    done += count;
  }
  session.Stop();
  session.CleanUp();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = example_command_line(argc, argv, "acquire", 3,
                                           "usage: acquire [resource] [rate] [scans]   (default simu://Dev0/ai0:3 1000 20)\n"
                                           "  rate 0 reads single scans; a digital input (di) reads so unless a rate is given\n");
      end >= 0)
    return end;
  const std::string resource = argc > 1 ? argv[1] : "simu://Dev0/ai0:3";
  double rate = IsDigital(resource) ? 0.0 : 1000.0;
  double scans = 20.0;
  if ((argc > 2 && (!ParseNumber(argv[2], rate) || rate < 0.0 || rate > 1e9)) ||
      (argc > 3 && (!ParseNumber(argv[3], scans) || scans < 1.0 || scans > 1e7 || scans != static_cast<int>(scans)))) {
    std::fprintf(stderr,
                 "acquire: the rate must be a number of Hz from 0 to 1000000000 and the scans a whole number from 1 to "
                 "10000000\n");
    return 2;
  }
  if (const std::string kind = Kind(resource); kind != "ai" && kind != "di") {
    std::fprintf(stderr, "acquire: reads analog inputs (ai) and digital inputs (di) only, not \"%s\"\n", resource.c_str());
    return 2;
  }
  try {
    return Acquire(resource, rate, static_cast<int>(scans));
  } catch (const COxaException& error) {
    std::fprintf(stderr, "acquire: %s (0x%08X)\n", error.GetErrorMessage(), static_cast<unsigned>(error.GetError()));
    return 1;
  }
}
