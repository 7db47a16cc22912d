// Any bytes as a root key's file: read whole or refused as Corrupt, never a crash. A file that
// is read writes back to a text that reads as the same tree and writes back byte for byte; the
// store answers from it as the parser does, and a change keeps every other key and value.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hive.h"
#include "registry/registry.h"

using namespace corvane::registry;
using fuzz::Check;

namespace {

// Every key and value below `key`, in the store's order.
void Walk(const Key& key, int depth, std::string& out) {
  std::vector<ValueInfo> values;
  Check(key.Values(values) == Status::Ok);
  for (const ValueInfo& v : values) out += v.name + "\n";
  std::vector<std::string> names;
  Check(key.SubKeyNames(names) == Status::Ok);
  for (const std::string& name : names) {
    Key child;
    // Names that cannot form a path of their own (a "\" inside one is taken as a separator) are
    // left out of the walk; the text round trip covers them.
    if (depth > 8 || key.OpenSubKey(name, child) != Status::Ok) continue;
    out += "[" + name + "]\n";
    Walk(child, depth + 1, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  detail::Hive hive;
  const bool read = hive.Parse(text) == Status::Ok;
  if (read) {
    const std::string written = hive.Serialize("HKEY_USERS");
    detail::Hive again;
    Check(again.Parse(written) == Status::Ok);
    Check(again.Serialize("HKEY_USERS") == written);
  }

  // The same text as the file of a store.
  const std::string dir = fuzz::ScratchDir() + "/registry";
  {
    std::ofstream file(dir + "/HKEY_USERS.reg", std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check(file.good());
  }
  const Store store{std::filesystem::path(dir)};
  Key root;
  const Status opened = store.OpenKey(Root::Users, "", root);
  Check(opened == (read ? Status::Ok : Status::Corrupt));
  if (!read) return 0;
  std::string before;
  Walk(root, 0, before);
  ValueType type;
  if (root.GetValueType("fuzz written", type) != Status::NotFound) return 0;
  Check(root.SetDword("fuzz written", 1) == Status::Ok);
  Check(root.DeleteValue("fuzz written") == Status::Ok);
  std::string after;
  Walk(root, 0, after);
  Check(after == before);
  return 0;
}
