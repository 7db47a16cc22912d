// A small hierarchical key store with the shape of the Windows registry: root keys as separate
// trees, key paths with backslashes, case-insensitive key and value names, string and DWORD
// values. Each root key is kept in one text file under the store's directory, rewritten
// atomically under a file lock, so several processes can read and write the same store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::registry {

enum class Root : std::uint8_t { ClassesRoot, CurrentUser, LocalMachine, Users };

// "HKEY_LOCAL_MACHINE" and so on; also the root's file name without its extension.
[[nodiscard]] std::string_view RootName(Root root);
// Accepts the long names and the usual short forms (HKLM, HKCU, HKCR, HKU), in any case.
[[nodiscard]] std::optional<Root> ParseRoot(std::string_view text);

enum class [[nodiscard]] Status : std::uint8_t {
  Ok,
  NotFound,    // no such key or value (also: the key was deleted since it was opened)
  BadName,     // a key path, value name or value text (with a NUL) that the store refuses
  WrongType,   // the value exists with the other type
  HasSubKeys,  // DeleteKey of a key that still has sub-keys
  TooLarge,    // a value text beyond kMaxStringBytes
  Corrupt,     // the root's file cannot be read back; it is left untouched
  Io,          // the directory or a file could not be read or written
  Unsafe,      // a folder others may write to, a hive or lock file that is a link, a FIFO or
               // anything but a regular file: never read or written (the cause goes to stderr)
};
[[nodiscard]] const char* StatusText(Status status);

enum class ValueType : std::uint8_t { String, Dword };

struct ValueInfo {
  std::string name;  // "" is the key's default value
  ValueType type;
};

inline constexpr std::size_t kMaxKeyNameBytes = 255;  // one path component
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameBytes = 16383;
inline constexpr std::size_t kMaxStringBytes = 1u << 20;

// $CORVANE_REGISTRY_DIR, else ${XDG_CONFIG_HOME:-~/.config}/corvane/registry (never below the
// current directory: "" when no home folder is known).
[[nodiscard]] std::filesystem::path DefaultDirectory();

class Key;

// One store (a directory). Cheap to copy; holds no open files.
class Store {
 public:
  Store();  // the default directory, resolved now
  explicit Store(std::filesystem::path directory);

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

  // The path is relative to the root; "" (or "\") is the root key itself.
  Status OpenKey(Root root, std::string_view path, Key& out) const;
  Status CreateKey(Root root, std::string_view path, Key& out) const;  // creates missing keys
  Status DeleteKey(Root root, std::string_view path) const;            // refuses one with sub-keys
  Status DeleteTree(Root root, std::string_view path) const;           // the key and all below it

 private:
  std::filesystem::path directory_;
};

// A handle to a key that existed when it was opened. Every call looks at the root's file (and
// parses it again only when it has changed since this process last did) or rewrites it, so
// changes by other handles and other processes are seen at once.
class Key {
 public:
  Key() = default;

  [[nodiscard]] bool IsOpen() const { return open_; }
  [[nodiscard]] Root root() const { return root_; }
  // Components joined by "\", in the case the caller gave when opening.
  [[nodiscard]] std::string path() const;

  Status OpenSubKey(std::string_view path, Key& out) const;
  Status CreateSubKey(std::string_view path, Key& out) const;
  Status DeleteSubKey(std::string_view path) const;

  Status GetString(std::string_view name, std::string& out) const;
  Status GetDword(std::string_view name, std::uint32_t& out) const;
  Status GetValueType(std::string_view name, ValueType& out) const;
  Status SetString(std::string_view name, std::string_view value) const;
  Status SetDword(std::string_view name, std::uint32_t value) const;
  Status DeleteValue(std::string_view name) const;

  // Names in the case they were created with, sorted without regard to case.
  Status SubKeyNames(std::vector<std::string>& out) const;
  Status Values(std::vector<ValueInfo>& out) const;

 private:
  friend class Store;
  Key(Store store, Root root, std::vector<std::string> components);

  Store store_{std::filesystem::path{}};
  Root root_ = Root::LocalMachine;
  std::vector<std::string> components_;
  bool open_ = false;
};

// One-call forms over the default store, for callers that read or write a single value.
Status ReadString(Root root, std::string_view keyPath, std::string_view name, std::string& out);
Status ReadDword(Root root, std::string_view keyPath, std::string_view name, std::uint32_t& out);
Status WriteString(Root root, std::string_view keyPath, std::string_view name, std::string_view value);
Status WriteDword(Root root, std::string_view keyPath, std::string_view name, std::uint32_t value);

// Every key and value under a root, one line each ("\\path" and "\\path [name]=text"), for
// before-and-after comparisons such as a registration round trip.
std::string DumpTree(Root root);

}  // namespace corvane::registry
