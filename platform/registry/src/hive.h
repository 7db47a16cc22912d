// One root key's tree in memory, and its text form on disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "registry/registry.h"

namespace corvane::registry::detail {

// Names compare without regard to ASCII case; the maps are keyed by the folded form and keep
// the name as first created.
[[nodiscard]] std::string Fold(std::string_view name);

// Splits a key path into its components and checks each. One leading and one trailing "\" are
// accepted. A component is 1 to 255 bytes with no control characters, and never "." or "..":
// the store keeps key names inside its files, but tools may one day map them to paths.
Status SplitPath(std::string_view path, std::vector<std::string>& out);
Status CheckValueName(std::string_view name);

struct Value {
  std::string name;
  std::variant<std::string, std::uint32_t> data;
};

struct Node {
  std::string name;
  std::map<std::string, Value> values;
  std::map<std::string, std::unique_ptr<Node>> children;
};

class Hive {
 public:
  [[nodiscard]] Node* Find(const std::vector<std::string>& components);
  [[nodiscard]] Node* FindParent(const std::vector<std::string>& components);
  [[nodiscard]] Node* Create(const std::vector<std::string>& components);

  // The whole file's text. Any line that is not understood makes the whole text Corrupt.
  Status Parse(std::string_view text);
  [[nodiscard]] std::string Serialize(std::string_view rootName) const;

 private:
  Node root_;
};

}  // namespace corvane::registry::detail
