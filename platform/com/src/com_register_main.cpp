// com-register: registers in-process servers in the registry stand-in (or, with -u, removes their
// registration), as regsvr32 does on Windows: each server is loaded and its own
// DllRegisterServer or DllUnregisterServer writes or removes the keys.
//
//   com-register [-u] server.so...
#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "com/com.h"
#include "vcl/CommandLine.h"

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "com-register",
                        "usage: com-register [-u] server.so...   (registers each in-process server; -u removes)\n");
  bool unregister = false;
  std::vector<std::string> servers;
  while (line.Next()) {
    if (line.Is("-u"))
      unregister = true;
    else if (line.IsOption() || *line.Arg() == '-')
      line.Refuse();  // "-u=1" too: a server whose name begins with "-" is named "./-name"
    else if (*line.Arg() == '\0')
      line.Refuse("an empty file name");  // dlopen would take it for the program itself
    else
      servers.emplace_back(line.Arg());
  }
  if (servers.empty()) line.Refuse("no server named");
  if (const std::optional<int> end = line.End()) return *end;
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  int failed = 0;
  for (const std::string& server : servers) {
    // A file name, as regsvr32 takes it: a bare name is the file in this folder, never one of the
    // loader's search path.
    const std::string file = server.find('/') == std::string::npos ? "./" + server : server;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "com-register: %s\n", dlerror());
      ++failed;
      continue;
    }
    auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(module, entry));
    const HRESULT hr = call != nullptr ? call() : E_FAIL;
    if (call == nullptr) {
      std::fprintf(stderr, "com-register: %s is not a COM server (no %s entry point)\n", server.c_str(), entry);
      ++failed;
    } else if (FAILED(hr)) {
      std::fprintf(stderr, "com-register: %s: %s failed (0x%08X)\n", server.c_str(), entry, static_cast<unsigned>(hr));
      ++failed;
    } else {
      std::printf("%s %s\n", unregister ? "unregistered" : "registered", server.c_str());
    }
    dlclose(module);
  }
  CoFreeUnusedLibraries();
  return failed == 0 ? 0 : 1;
}
