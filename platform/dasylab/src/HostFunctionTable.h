// The host functions that extensions look up by name, in the host's table order.
#pragma once

#include <utility>
#include <vector>

namespace dlab {

struct HostFunctionEntry {
  const char* name;
  void* address;
};

const std::vector<HostFunctionEntry>& HostFunctionTable();

}  // namespace dlab
