// What the Netvane plug-in's tests share: loopback addresses of their own, so that test programs
// running at once never bind the same module address, and the module library for the plug-in.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <arpa/inet.h>

namespace ntvn_test {

// 127.61.<process>.<n>: distinct for each test program running at once.
inline std::string Address(int n) {
  return "127.61." + std::to_string(static_cast<int>(getpid() % 250) + 1) + "." + std::to_string(n);
}
inline std::uint32_t HostAddress(int n) { return inet_addr(Address(n).c_str()); }

// Points the plug-in at the module library of this build.
#ifdef NTVNLIB_PATH
inline void UseBuiltLibrary() { setenv("OXA_NTVNLIB", NTVNLIB_PATH, 1); }
#endif

}  // namespace ntvn_test
