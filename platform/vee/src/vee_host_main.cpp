// vee-host: loads the services, then a driver by name beside them, and calls the driver's
// exports from a script of calls, one per line (or ';'-separated on the command line):
//   OpenAdapter 0          -> prints the handle; "h0" stands for it in later calls
//   GetAdapterInfo h0      StartMeas h0   Idle h0   StopMeas h0   CloseAdapter h0
//   GetNumAdapters   GetDriverVersion   SetTimeOut 100   SetInputBufferParams 64 10
//   AInInit h0 0,1 0,0 1000 100000 0 1 1 0 0 0 0 0 0   (channels and gains as comma lists)
//   GetAnalogData h0 10   GetAnalogWave h0 0 10   GetInputBufferUsage h0
//   AnalogTrigger 1 0.5 0.0 0 10 5 h0 0 1000   (slope level hysteresis trigger post pre handle output ms)
//   InitStreamToDisk h0 FILE   OpenStreamFile FILE  -> "s" stands for the returned information
//   ReadAnalogData s 10   ReadAnalogWave s 0 10   SeekStreamFile s 0   CloseStreamFile s
//   DigitalInit h0   GetDigitalData h0 BANK   PutDigitalData h0 BANK VALUE
//   CountersInit h0 0,1,0 0,0,1   GetCounterData h0 C   PutTimerData h0 C MODE VALUE   SetGate h0 C V
//   DSPCountersInit C LOAD COMPARE A B PRESCALED h0 CLOCK PRESCALER-SOURCE PRESCALER   CloseDSPwm 0 h0
//   AOutInit h0 RATE CONTINUOUS OVERWRITE   PutAnalogWave h0 CH 0.5,1.0,...   PutAnalogSample h0 CH VOLTS
//   GetOutputBufferUsage h0 CH
//   CVDIOConfig RATE WORDS 0,1 DIRECTION h0 A B   GetStreamingDigitalData h0 COUNT
//   PutStreamingDigitaldata h0 1,2,3,...   AOConfig RATE 0 h0   PutStreamingAnalogdata h0 1.0,... -1.0,...
//   wait 20                -> runs the message loop for 20 ms (the watchdog ticks meanwhile)
//   expect 2041 ReadAnalogData s 3   -> the call (or wait) must raise error 2041, and only that one
// Numbers are decimal. A script calls only what the driver exports itself. Every error the driver
// raised through the host's service is printed after its call. The host ends with 1 when a call
// raised an error the script did not expect (their count goes to standard error), when an
// expected error did not come, or when a line cannot be called.
#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vcl/CommandLine.h"
#include "vee/VeeRecord.h"
#include "win/winmodule.h"

namespace {

constexpr const char* kUsage =
    "usage: vee-host DRIVER (SCRIPT-FILE | -c \"CALL; CALL; ...\")\n"
    "Loads the HP VEE host's services and the driver beside them, calls the driver's exports from\n"
    "the script (one call a line, or ';'-separated after -c) and prints what each gives back and\n"
    "every error it raised; it ends with 1 when a call raised an error the script did not expect\n"
    "(\"expect CODE CALL ...\" marks a call that must fail).\n"
    "The example scripts (platform/vee/examples/ in the sources) are installed in the suite's\n"
    "prefix as " SUITE_EXAMPLES_DIR "/vee/*.vee, the driver as lib/libhpcorvane.so.\n";

// A host container the script passes in: an integer array or a text.
// A line the host does not call: a word that is not the number its call needs, a bad mark.
struct Refused {
  std::string why;
};

std::int32_t Integer(const std::string& word) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) throw Refused{"not a number: \"" + word + "\""};
  return static_cast<std::int32_t>(value);
}

double Real(const std::string& word) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != '\0' || errno != 0) throw Refused{"not a number: \"" + word + "\""};
  return value;
}

struct Argument {
  std::vector<std::int32_t> values;
  std::vector<double> reals;
  std::string text;
  std::int32_t size = 0;
  VeeContainer c{};
  static Argument Integers(const std::string& list) {
    Argument a;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) a.values.push_back(Integer(item));
    a.size = std::int32_t(a.values.size());
    a.c = VeeContainer{kVeeInteger, 1, &a.size, 0, nullptr, 0, a.values.data()};
    return a;
  }
  static Argument Reals(const std::string& list) {
    Argument a;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) a.reals.push_back(Real(item));
    a.size = std::int32_t(a.reals.size());
    a.c = VeeContainer{kVeeReal, 1, &a.size, 0, nullptr, 0, a.reals.data()};
    return a;
  }
  static Argument Text(const std::string& t) {
    Argument a;
    a.text = t;
    a.size = std::int32_t(t.size());
    a.c = VeeContainer{kVeeText, 1, &a.size, 0, nullptr, 0, a.text.data()};
    return a;
  }
  // The pointers refer to this object's own members.
  VeeContainer* Get() {
    c.sizes = &size;
    c.data = c.type == kVeeText   ? static_cast<void*>(text.data())
             : c.type == kVeeReal ? static_cast<void*>(reals.data())
                                  : static_cast<void*>(values.data());
    return &c;
  }
};

struct Host {
  void* driver = nullptr;
  VeeContainer* stream = nullptr;  // the information OpenStreamFile returned
  std::map<std::string, std::int32_t> handles;
  std::size_t errorsShown = 0;
  std::size_t unexpected = 0;   // raised errors the script did not expect
  std::size_t notRaised = 0;    // expected errors that did not come

  template <typename F>
  F Export(const std::string& name) {
    return reinterpret_cast<F>(win::ModuleExport(driver, name.c_str()));
  }

  std::int32_t Number(const std::string& word) {
    auto found = handles.find(word);
    if (found != handles.end()) return found->second;
    return Integer(word);
  }

  // Prints the errors raised since the last call's and weighs them against the one expected
  // (0: none is).
  void ShowErrors(std::int32_t expected) {
    auto errors = vee::RaisedErrors();
    bool came = false;
    for (; errorsShown < errors.size(); ++errorsShown) {
      const auto& e = errors[errorsShown];
      std::cout << "  error " << e.number << ": " << e.text << "\n";
      if (expected != 0 && e.number == expected) came = true;
      else ++unexpected;
    }
    if (expected != 0 && !came) {
      std::cout << "  error " << expected << " was expected and not raised\n";
      ++notRaised;
    }
  }

  bool Call(const std::vector<std::string>& w);
};

// False when the line could not be called as written.
bool Host::Call(const std::vector<std::string>& w) {
  // What the call shows is printed once it returned: a word refused half-way through the line
  // leaves no half of it behind.
  std::ostringstream out;
  const std::string& name = w[0];
  auto arg = [&](std::size_t i) { return i < w.size() ? Number(w[i]) : 0; };
  if (name == "wait") {
    std::this_thread::sleep_for(std::chrono::milliseconds(arg(1)));
    out << "waited " << arg(1) << " ms\n";
    std::cout << out.str();
    return true;
  }
  if (Export<void*>(name) == nullptr) throw Refused{"no such export: " + name};
  if (name == "GetNumAdapters" ) {
    out << name << " -> " << Export<std::int32_t (*)()>(name)() << "\n";
  } else if (name == "GetDriverVersion") {
    std::int32_t major = 0, minor = 0;
    char build = 0;
    char text[24] = {};
    Export<void (*)(std::int32_t*, std::int32_t*, char*, char*)>(name)(&major, &minor, &build, text);
    out << name << " -> " << major << "." << minor << " '" << (build ? build : ' ') << "' \"" << text << "\"\n";
  } else if (name == "OpenAdapter") {
    std::int32_t handle = Export<std::int32_t (*)(std::int32_t)>(name)(arg(1));
    handles["h" + std::to_string(arg(1))] = handle;
    out << name << " " << arg(1) << " -> " << handle << "\n";
  } else if (name == "SetTimeOut") {
    out << name << " " << arg(1) << " -> " << Export<std::int32_t (*)(std::int32_t)>(name)(arg(1)) << "\n";
  } else if (name == "SetInputBufferParams") {
    Export<void (*)(std::int32_t, std::int32_t)>(name)(arg(1), arg(2));
    out << name << " " << arg(1) << " " << arg(2) << "\n";
  } else if (name == "GetAdapterInfo") {
    std::int32_t n[10] = {};
    char texts[10][256] = {};
    Export<void (*)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                    std::int32_t*, char*, char*, char*, char*, char*, char*, char*, char*, std::int32_t*, char*,
                    std::int32_t*, char*, std::int32_t*, std::int32_t*)>(name)(
        arg(1), &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], texts[0], texts[1], texts[2], texts[3], texts[4],
        texts[5], texts[6], texts[7], &n[6], texts[8], &n[7], texts[9], &n[8], &n[9]);
    out << name << " -> device 0x" << std::hex << n[0] << " revision " << std::dec << n[1]
              << " test samples " << n[2] << " model 0x" << std::hex << n[5] << std::dec << " \"" << texts[0]
              << "\" serial \"" << texts[1] << "\" bus \"" << texts[2] << "\" ranges \"" << texts[6]
              << "\" gains \"" << texts[7] << "\" AI " << n[6] << " Hz, AO " << n[7] << " Hz\n";
  } else if (name == "AInInit") {
    if (w.size() < 15) {
      std::cout << name << ": needs handle, channels, gains and 11 numbers\n";
      return false;
    }
    Argument channels = Argument::Integers(w[2]), gains = Argument::Integers(w[3]);
    Export<void (*)(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t)>(name)(arg(1), channels.Get(), gains.Get(), arg(4), arg(5), arg(6), arg(7), arg(8),
                                         arg(9), arg(10), arg(11), arg(12), arg(13), arg(14));
    out << name << "\n";
  } else if (name == "GetAnalogData" || name == "ReadAnalogData") {
    double span = 0;
    VeeContainer* c = name == "GetAnalogData"
                          ? Export<VeeContainer* (*)(std::int32_t, std::int32_t, double*)>(name)(arg(1), arg(2), &span)
                          : Export<VeeContainer* (*)(VeeContainer*, std::int32_t, double*)>(name)(stream, arg(2), &span);
    out << name << " -> " << vee::Describe(c) << (c ? " span " + std::to_string(span) + " s" : "") << "\n";
    vee::FreeContainer(c);
  } else if (name == "GetAnalogWave") {
    VeeContainer* c = Export<VeeContainer* (*)(std::int32_t, std::int32_t, std::int32_t)>(name)(arg(1), arg(2), arg(3));
    out << name << " -> " << vee::Describe(c) << "\n";
    vee::FreeContainer(c);
  } else if (name == "ReadAnalogWave") {
    VeeContainer* c = Export<VeeContainer* (*)(VeeContainer*, std::int32_t, std::int32_t)>(name)(stream, arg(2), arg(3));
    out << name << " -> " << vee::Describe(c) << "\n";
    vee::FreeContainer(c);
  } else if (name == "AnalogTrigger") {
    std::int32_t timedOut = 0;
    auto real = [&](std::size_t i) { return i < w.size() ? Real(w[i]) : 0.0; };
    VeeContainer* c = Export<VeeContainer* (*)(std::int32_t, double, double, std::int32_t, std::int32_t, std::int32_t,
                                               std::int32_t, std::int32_t, std::int32_t, std::int32_t*)>(name)(
        arg(1), real(2), real(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9), &timedOut);
    out << name << " -> " << vee::Describe(c) << " timed out " << timedOut << "\n";
    vee::FreeContainer(c);
  } else if (name == "GetDigitalData" || name == "GetCounterData") {
    out << name << " " << arg(2) << " -> " << Export<std::int32_t (*)(std::int32_t, std::int32_t)>(name)(arg(1), arg(2))
              << "\n";
  } else if (name == "PutDigitalData" || name == "SetGate") {
    Export<void (*)(std::int32_t, std::int32_t, std::int32_t)>(name)(arg(1), arg(2), arg(3));
    out << name << " " << arg(2) << " " << arg(3) << "\n";
  } else if (name == "PutTimerData") {
    Export<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(name)(arg(1), arg(2), arg(3), arg(4));
    out << name << " " << arg(2) << " " << arg(3) << " " << arg(4) << "\n";
  } else if (name == "CountersInit") {
    Argument clocks = Argument::Integers(w.size() > 2 ? w[2] : ""), gates = Argument::Integers(w.size() > 3 ? w[3] : "");
    Export<void (*)(std::int32_t, const VeeContainer*, const VeeContainer*)>(name)(arg(1), clocks.Get(), gates.Get());
    out << name << "\n";
  } else if (name == "DSPCountersInit") {
    Export<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, std::int32_t)>(name)(arg(1), arg(2), arg(3), arg(4), arg(5), arg(6),
                                                                     arg(7), arg(8), arg(9), arg(10));
    out << name << "\n";
  } else if (name == "CloseDSPwm") {
    Export<void (*)(std::int32_t, std::int32_t)>(name)(arg(1), arg(2));
    out << name << "\n";
  } else if (name == "AOutInit") {
    Export<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(name)(arg(1), arg(2), arg(3), arg(4));
    out << name << " " << arg(2) << " Hz\n";
  } else if (name == "PutAnalogWave") {
    Argument volts = Argument::Reals(w.size() > 3 ? w[3] : "");
    Export<void (*)(std::int32_t, std::int32_t, const VeeContainer*)>(name)(arg(1), arg(2), volts.Get());
    out << name << " " << arg(2) << " " << volts.reals.size() << " points\n";
  } else if (name == "PutAnalogSample") {
    const double volts = w.size() > 3 ? Real(w[3]) : 0.0;
    Export<void (*)(std::int32_t, std::int32_t, double)>(name)(arg(1), arg(2), volts);
    out << name << " " << arg(2) << " " << volts << " V\n";
  } else if (name == "GetOutputBufferUsage") {
    out << name << " " << arg(2) << " -> "
              << Export<std::int32_t (*)(std::int32_t, std::int32_t)>(name)(arg(1), arg(2)) << "\n";
  } else if (name == "CVDIOConfig") {
    Argument lines = Argument::Integers(w.size() > 3 ? w[3] : "");
    Export<void (*)(std::int32_t, std::int32_t, const VeeContainer*, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t)>(name)(arg(1), arg(2), lines.Get(), arg(4), arg(5), arg(6), arg(7));
    out << name << " " << (arg(4) == 0 ? "input" : arg(4) == 1 ? "output" : "nothing") << "\n";
  } else if (name == "GetStreamingDigitalData") {
    double span = 0;
    VeeContainer* c = Export<VeeContainer* (*)(std::int32_t, std::int32_t, double*)>(name)(arg(1), arg(2), &span);
    out << name << " -> " << vee::Describe(c) << (c ? " span " + std::to_string(span) + " s" : "") << "\n";
    vee::FreeContainer(c);
  } else if (name == "PutStreamingDigitaldata") {
    Argument values = Argument::Integers(w.size() > 2 ? w[2] : "");
    Export<void (*)(std::int32_t, const VeeContainer*)>(name)(arg(1), values.Get());
    out << name << " " << values.values.size() << " values\n";
  } else if (name == "AOConfig") {
    Export<void (*)(std::int32_t, std::int32_t, std::int32_t)>(name)(arg(1), arg(2), arg(3));
    out << name << " " << arg(1) << " Hz\n";
  } else if (name == "PutStreamingAnalogdata") {
    Argument first = Argument::Reals(w.size() > 2 ? w[2] : ""), second = Argument::Reals(w.size() > 3 ? w[3] : "");
    Export<void (*)(std::int32_t, const VeeContainer*, const VeeContainer*)>(name)(arg(1), first.Get(), second.Get());
    out << name << " " << first.reals.size() << " points\n";
  } else if (name == "GetInputBufferUsage") {
    out << name << " -> " << Export<std::int32_t (*)(std::int32_t)>(name)(arg(1)) << " %\n";
  } else if (name == "InitStreamToDisk") {
    Argument file = Argument::Text(w.size() > 2 ? w[2] : "");
    Export<void (*)(std::int32_t, const VeeContainer*)>(name)(arg(1), file.Get());
    out << name << " " << file.text << "\n";
  } else if (name == "OpenStreamFile") {
    Argument file = Argument::Text(w.size() > 1 ? w[1] : "");
    vee::FreeContainer(stream);
    stream = Export<VeeContainer* (*)(const VeeContainer*)>(name)(file.Get());
    out << name << " -> " << vee::Describe(stream) << "\n";
  } else if (name == "SeekStreamFile") {
    Export<void (*)(VeeContainer*, std::int32_t)>(name)(stream, arg(2));
    out << name << " " << arg(2) << "\n";
  } else if (name == "CloseStreamFile") {
    Export<void (*)(VeeContainer*)>(name)(stream);
    out << name << "\n";
  } else {
    // The adapter exports that take only the handle.
    Export<void (*)(std::int32_t)>(name)(arg(1));
    out << name << " " << arg(1) << "\n";
  }
  std::cout << out.str();
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    if (word[0] == '#') break;
    words.push_back(word);
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine commandLine(argc, argv, "vee-host", kUsage);
  std::string driver, script;
  std::optional<std::string> calls;  // -c
  while (commandLine.Next()) {
    if (commandLine.Is("-c")) {
      if (const char* text = commandLine.Value()) calls = text;
    } else if (commandLine.IsOption()) {
      commandLine.Refuse();
    } else if (*commandLine.Arg() == '\0') {
      commandLine.Refuse("an empty file name");  // dlopen would take it for the program itself
    } else if (driver.empty()) {
      driver = commandLine.Arg();
    } else if (script.empty()) {
      script = commandLine.Arg();
    } else {
      commandLine.Refuse(std::string("unexpected argument ") + commandLine.Arg());
    }
  }
  if (driver.empty() || script.empty() == !calls) commandLine.Refuse("a driver, then a script file or -c with calls");
  if (const std::optional<int> end = commandLine.End()) return *end;
  // The services first, visible to the driver that looks them up among the loaded modules.
  if (!dlopen("libveesrvcs.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD)) {
    std::cerr << "vee-host: services not loaded\n";
    return 1;
  }
  Host host;
  host.driver = dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!host.driver) {
    std::cerr << "vee-host: " << dlerror() << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  if (calls) {
    std::istringstream in(*calls);
    for (std::string line; std::getline(in, line, ';');) lines.push_back(line);
  } else {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "vee-host: cannot read " << script << "\n";
      return 1;
    }
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  int status = 0;
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    auto words = Words(lines[number - 1]);
    try {
      std::int32_t expected = 0;
      if (!words.empty() && words[0] == "expect") {
        if (words.size() < 3) throw Refused{"expect takes an error number and a call"};
        if ((expected = Integer(words[1])) == 0) throw Refused{"expect takes an error number other than 0"};
        words.erase(words.begin(), words.begin() + 2);
      }
      if (words.empty()) continue;
      if (host.Call(words)) host.ShowErrors(expected);
      else status = 1;
    } catch (const Refused& refused) {
      // The call is not made: the rest of the script would build on what it did not do.
      std::cerr << "vee-host: line " << number << ": " << refused.why << "\n";
      status = 1;
      break;
    }
  }
  if (host.unexpected != 0) {
    std::cerr << "vee-host: " << host.unexpected << (host.unexpected == 1 ? " error" : " errors")
              << " the script did not expect\n";
    status = 1;
  }
  if (host.notRaised != 0) {
    std::cerr << "vee-host: " << host.notRaised << (host.notRaised == 1 ? " expected error" : " expected errors")
              << " not raised\n";
    status = 1;
  }
  vee::FreeContainer(host.stream);
  dlclose(host.driver);
  return status;
}
