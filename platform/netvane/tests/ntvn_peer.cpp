// A second process that uses the module library, driven line by line through its standard
// input: "open ADDRESS PORT", "read40x SLOT", "write40x SLOT VALUE", "readai SLOT COUNT", "close".
// At the end of its input it unloads the library and exits.
// Each command prints one line with its result.
#include <dlfcn.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "netvane/NtvnLib.h"

int main() {
  void* library = dlopen(NTVNLIB_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 1;
  auto open = reinterpret_cast<decltype(&NvOpenIOM)>(dlsym(library, "NvOpenIOM"));
  auto close = reinterpret_cast<decltype(&NvCloseIOM)>(dlsym(library, "NvCloseIOM"));
  auto read40x = reinterpret_cast<decltype(&NvAdv40xRead)>(dlsym(library, "NvAdv40xRead"));
  auto write40x = reinterpret_cast<decltype(&NvAdv40xWrite)>(dlsym(library, "NvAdv40xWrite"));
  auto readai = reinterpret_cast<decltype(&NvReadAIChannel)>(dlsym(library, "NvReadAIChannel"));
  int h = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open") {
      std::string address;
      int port = 0;
      in >> address >> port;
      h = open(address.c_str(), port, 2000, 0);
      std::cout << h << std::endl;
    } else if (command == "read40x") {
      int slot = 0;
      in >> slot;
      std::uint32_t lines = 0;
      const int r = read40x(h, slot, &lines);
      std::cout << r << " " << lines << std::endl;
    } else if (command == "write40x") {
      int slot = 0;
      std::uint32_t value = 0;
      in >> slot >> value;
      std::cout << write40x(h, slot, value) << std::endl;
    } else if (command == "readai") {
      int slot = 0, count = 0, failures = 0;
      in >> slot >> count;
      const std::uint32_t list[] = {0, 1};
      for (int i = 0; i < count; ++i) {
        std::uint16_t scan[2];
        failures += readai(h, slot, 0x8002, 2, list, scan) < 0 ? 1 : 0;
      }
      std::cout << failures << std::endl;
    } else if (command == "close") {
      std::cout << close(h) << std::endl;
    }
  }
  // Unloaded as a host does at its end, with whatever it left open.
  return dlclose(library) == 0 ? 0 : 3;
}
