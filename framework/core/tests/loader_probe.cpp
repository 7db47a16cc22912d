// A program that has the core loaded the way any client does, for the loader's tests: each test
// starts it with a registry, a current directory and a library path of its own.
//   loader_probe [PATH...]
// prints "driver PREFIX DEVICES FIRST-DEVICE-NAME" for every loaded driver in registry order,
// "loaded PATH yes|no" for every PATH (whether that library is in the process), then "ready",
// and answers each line of standard input:
//   prefix I                   -> "prefix P" | "false"
//   enum DRIVER HOST           -> "count N NAME,NAME,..." | "error CODE"   (HOST "-" is "")
//   resource TEXT              -> "device NAME" | "null" | "error CODE"
//   acquire|release DRIVER DEVICE KIND
//                              -> the result as 0x%08X; DEVICE is a device resource, or
//                                 "foreign" for a device that no driver made
//   exit (or end of input)     -> appends "main done" to $LOADER_PLUGIN_LOG and ends normally
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <oxadaq/OxaDeviceEnumerator.h>
#include <oxadaq/OxaDriverRegistry.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSessionImpl.h>

using namespace OxaDaq;

namespace {

std::string Code(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
  return text;
}

std::string Enumerate(const std::string& driver, const std::string& host) {
  try {
    const COxaDeviceEnumerator enumerator(driver, host);
    const int count = enumerator.GetNumberOfDevices();
    std::string out = "count " + std::to_string(count) + " ";
    for (int i = 0; i < count; ++i) {
      const COxaDevice* device = enumerator.GetDevice(i);
      out += (i > 0 ? "," : "") + (device != nullptr ? device->GetDeviceName() : std::string("null"));
    }
    if (enumerator.GetDevice(count) != nullptr || enumerator.GetDevice(-1) != nullptr) out += " (out of range answered)";
    return out;
  } catch (const COxaException& e) {
    return "error " + Code(e.GetError());
  }
}

std::string Resource(const std::string& text) {
  try {
    const COxaDevice* device = COxaDeviceEnumerator::GetDeviceFromResource(text);
    return device != nullptr ? "device " + device->GetDeviceName() : "null";
  } catch (const COxaException& e) {
    return "error " + Code(e.GetError());
  }
}

std::string Reserve(bool acquire, const std::string& driverName, const std::string& deviceText, int kind) {
  IOxaDaqDriver* driver = FindDriver(driverName);
  if (driver == nullptr) return "no driver";
  static COxaDevice foreign;
  COxaSessionImpl session;
  try {
    session.device = deviceText == "foreign" ? &foreign : COxaDeviceEnumerator::GetDeviceFromResource(deviceText);
  } catch (const COxaException& e) {
    return "error " + Code(e.GetError());
  }
  if (session.device == nullptr) return "no device";
  session.kind = kind;
  if (!acquire) return Code(driver->ReleaseSubsystem(&session, nullptr));
  IOxaDaqDriverSession* subsystem = nullptr;
  const int32_t result = driver->AcquireSubsystem(&session, &subsystem);
  if (result == 0 && subsystem == nullptr) return "no subsystem";
  return Code(result);
}

void LogMainDone() {
  const char* path = std::getenv("LOADER_PLUGIN_LOG");
  if (path == nullptr || path[0] == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, "probe main done\n", 16);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix;
  for (int i = 0; GetDriverPrefix(i, prefix); ++i) {
    const std::string name = prefix.substr(0, prefix.size() - 3);
    const COxaDeviceEnumerator enumerator(name, "");
    const COxaDevice* first = enumerator.GetDevice(0);
    std::cout << "driver " << prefix << " " << enumerator.GetNumberOfDevices() << " "
              << (first != nullptr ? first->GetDeviceName() : "-") << "\n";
  }
  for (int i = 1; i < argc; ++i) {
    void* handle = dlopen(argv[i], RTLD_LAZY | RTLD_NOLOAD);
    std::cout << "loaded " << argv[i] << (handle != nullptr ? " yes" : " no") << "\n";
    if (handle != nullptr) dlclose(handle);
  }
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "exit") break;
    std::string answer = "?";
    if (op == "prefix") {
      int index = 0;
      in >> index;
      std::string out = "unchanged";
      answer = GetDriverPrefix(index, out) ? "prefix " + out : "false " + out;
    } else if (op == "enum") {
      std::string driver, host;
      in >> driver >> host;
      answer = Enumerate(driver, host == "-" ? "" : host);
    } else if (op == "resource") {
      std::string text;
      in >> text;
      answer = Resource(text);
    } else if (op == "acquire" || op == "release") {
      std::string driver, device;
      int kind = 0;
      in >> driver >> device >> kind;
      answer = Reserve(op == "acquire", driver, device, kind);
    }
    std::cout << answer << std::endl;
  }
  LogMainDone();
  return 0;
}
