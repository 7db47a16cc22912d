// A host program that loads one of the suite's libraries the way LabVIEW, COM clients or MATLAB
// do: dlopen(RTLD_NOW | RTLD_LOCAL), calls by name, then an end. Nothing of the suite is linked in.
//
//   library_host exit|unload|reload LIBRARY
//       loads LIBRARY and uses it, then returns from main; or unloads it first; or unloads it,
//       loads it again and uses it again. Prints what it saw, one fact a line, "resident yes|no"
//       after an unload (whether the library is still in the process), and "done".
//   library_host acquire CORE RESOURCE...
//       starts a continuous buffered acquisition of each analog-input RESOURCE through the flat
//       functions of CORE, reads a block of each, and returns from main while they all run.
//   library_host reading CORE RESOURCE...
//       the same, then a thread of each session reads on without pause, and the program calls
//       exit once every one of those threads waits inside a read for its scans.
//
// Exits 0 when everything went as a host expects; the sanitizers end it otherwise.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <oxadaq/OxaDaqFlat.h>

#include "wait_until.h"

namespace {

int Fail(const std::string& what) {
  std::printf("failed: %s\n", what.c_str());
  return 1;
}

// A function of the library (or of one it depends on) by name, or null.
template <typename Function>
Function* Bind(void* library, const char* name) {
  return reinterpret_cast<Function*>(dlsym(library, name));
}

// The C form's and the Windows form's own declarations cannot share a translation unit: the
// names are the same. Only what is called here is declared, as a host binding by name does.
struct CvIoContext {
  std::uint32_t kind;
  std::uint32_t board;
};
using IoOpen = int(CvIoContext*);
using IoClose = int(CvIoContext*);
using CGetNumberAdapters = int();
using WinDriverOpen = int(void** driver, std::uint32_t* error, std::uint32_t* adapters);
using WinDriverClose = int(void* driver, std::uint32_t* error);
using GetDriver = void*();

// One use of whatever the library offers: each fact it answers, a line.
void Use(void* library) {
  if (auto* entry = Bind<GetDriver>(library, "GetOxaDaqDriver"))
    std::printf("plug-in gives %s\n", entry() != nullptr ? "a driver" : "no driver");
  if (auto* enumerate = Bind<decltype(OxaDaqEnumDriver)>(library, "OxaDaqEnumDriver")) {
    char prefix[OXADAQ_DRIVER_PREFIX_ROOM];
    for (int32_t i = 0; enumerate(i, prefix) == 0; ++i) std::printf("core driver %s\n", prefix);
  }
  if (auto* open = Bind<WinDriverOpen>(library, "CvDriverOpen")) {
    void* driver = nullptr;
    std::uint32_t error = 0, adapters = 0;
    const int opened = open(&driver, &error, &adapters);
    std::printf("windows form: %u adapters\n", opened != 0 ? adapters : 0u);
    if (opened != 0) (void)Bind<WinDriverClose>(library, "CvDriverClose")(driver, &error);
  } else if (auto* count = Bind<CGetNumberAdapters>(library, "CvGetNumberAdapters")) {
    std::printf("c form: %d adapters\n", count());
  }
  if (auto* open = Bind<IoOpen>(library, "cv_io_open")) {
    CvIoContext context{0, 0};
    const int opened = open(&context);
    std::printf("driver access: open %d\n", opened);
    if (opened == 0) std::printf("driver access: close %d\n", Bind<IoClose>(library, "cv_io_close")(&context));
  }
}

void* Load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::printf("failed: %s\n", dlerror());
  return library;
}

int Cycle(const std::string& mode, const char* path) {
  void* library = Load(path);
  if (library == nullptr) return 1;
  Use(library);
  if (mode == "exit") return 0;
  if (dlclose(library) != 0) return Fail(std::string("dlclose: ") + dlerror());
  void* left = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  std::printf("resident %s\n", left != nullptr ? "yes" : "no");
  if (left != nullptr) dlclose(left);
  if (mode == "unload") return 0;
  library = Load(path);
  if (library == nullptr) return 1;
  Use(library);
  return 0;  // and the process ends with the library loaded again
}

// A check on a flat function's result.
bool Ok(int32_t result, const char* what, const std::string& resource) {
  if (result == 0) return true;
  std::printf("failed: %s on %s: 0x%08X\n", what, resource.c_str(), static_cast<std::uint32_t>(result));
  return false;
}

// A thread that reads on: once it has begun a read, the read is all it does, so a thread of it
// that the kernel has put to sleep waits inside its read.
struct Reader {
  std::atomic<pid_t> thread{0};
  std::atomic<int> begun{0};

  bool InsideARead() const {
    if (begun == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');  // the state follows the name, which may hold anything
    return name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
  }
};

int AcquireAndExit(const char* core, const std::vector<std::string>& resources, bool reading) {
  std::deque<Reader> readers;  // never moved: their threads hold them
  void* library = Load(core);
  if (library == nullptr) return 1;
  auto* create = Bind<decltype(OxaDaqCreateSession)>(library, "OxaDaqCreateSession");
  auto* channel = Bind<decltype(OxaDaqCreateAIChannel)>(library, "OxaDaqCreateAIChannel");
  auto* timing = Bind<decltype(OxaDaqConfigureTimingForBufferedIO)>(library, "OxaDaqConfigureTimingForBufferedIO");
  auto* start = Bind<decltype(OxaDaqStartSession)>(library, "OxaDaqStartSession");
  auto* read = Bind<decltype(OxaDaqReadRawData16)>(library, "OxaDaqReadRawData16");
  auto* streamOf = Bind<decltype(OxaDaqGetDataStreamHandle)>(library, "OxaDaqGetDataStreamHandle");
  auto* tolerate = Bind<decltype(OxaDaqSetDataStreamOverUnderRun)>(library, "OxaDaqSetDataStreamOverUnderRun");
  if (create == nullptr || channel == nullptr || timing == nullptr || start == nullptr || read == nullptr || streamOf == nullptr ||
      tolerate == nullptr)
    return Fail("the flat functions");
  constexpr int32_t kScans = 16;
  for (const std::string& resource : resources) {
    OxaDaqHandle session = nullptr;
    std::vector<std::uint16_t> block(kScans * 64);
    // Continuous, internal clock, rising edge, 1000 scans a second in frames of 64. Overruns
    // are tolerated: a ring of a quarter second overran whenever a busy machine held this thread
    // up between the start and the first read, and the program is about ending, not about pace.
    OxaDaqHandle stream = nullptr;
    if (!Ok(create(&session), "create", resource) || !Ok(channel(session, resource.c_str(), -10.0, 10.0, 1), "channel", resource))
      return 1;
    if (!Ok(streamOf(session, &stream), "stream", resource)) return 1;
    if (!Ok(tolerate(stream, 1), "tolerate", resource) || !Ok(timing(session, 64, 0, 1000.0, 0, 0), "timing", resource) ||
        !Ok(start(session), "start", resource) || !Ok(read(session, 0, kScans, block.data()), "read", resource))
      return 1;
    std::printf("running %s\n", resource.c_str());
    if (reading) {
      // Each read waits for about a quarter of a second of scans; the thread reads until the
      // process has ended, whatever the reads answer.
      Reader& reader = readers.emplace_back();
      std::thread([read, session, &reader] {
        std::vector<std::uint16_t> scans(256 * 64);
        reader.thread = static_cast<pid_t>(::gettid());
        for (;;) {
          ++reader.begun;
          (void)read(session, 0, 256, scans.data());
        }
      }).detach();
    }
  }
  if (reading) {
    if (!test_support::WaitUntil([&] {
          for (const Reader& reader : readers)
            if (!reader.InsideARead()) return false;
          return true;
        }))
      return Fail("a reader waiting inside its read");
    std::printf("done\n");
    std::fflush(stdout);
    std::exit(0);
  }
  return 0;  // with every session open and running
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int result = 2;
  if (argc == 3 && (mode == "exit" || mode == "unload" || mode == "reload")) {
    result = Cycle(mode, argv[2]);
  } else if (argc >= 4 && (mode == "acquire" || mode == "reading")) {
    result = AcquireAndExit(argv[2], std::vector<std::string>(argv + 3, argv + argc), mode == "reading");
  } else {
    std::fprintf(stderr, "usage: library_host exit|unload|reload LIBRARY | acquire|reading CORE RESOURCE...\n");
  }
  if (result == 0) std::printf("done\n");
  std::fflush(stdout);
  return result;
}
