#include "toolbox/host_messages.h"

#include <cstdio>
#include <mutex>

namespace toolbox {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
// Never destroyed: an adaptor's thread may still show a message while the process exits.
std::vector<std::string>& Shown() {
  static auto* shown = new std::vector<std::string>;
  return *shown;
}

}  // namespace

void ShowHostMessage(std::string_view caption, std::string_view text) {
  std::lock_guard lock(Lock());
  Shown().emplace_back(text);
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
               text.data());
}

std::vector<std::string> HostMessages() {
  std::lock_guard lock(Lock());
  return Shown();
}

void ClearHostMessages() {
  std::lock_guard lock(Lock());
  Shown().clear();
}

}  // namespace toolbox
