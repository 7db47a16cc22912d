#include "registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include "hive.h"
#include "platform_files/safe_files.h"

namespace corvane::registry {
namespace {

using detail::Hive;
using detail::Node;

constexpr std::array<std::string_view, 4> kRootNames = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
constexpr std::array<std::string_view, 4> kRootShortNames = {"HKCR", "HKCU", "HKLM", "HKU"};

// A hive bigger than this is not ours: refuse to read it rather than exhaust memory.
constexpr off_t kMaxHiveFileBytes = off_t{64} << 20;

using corvane::files::UniqueFd;

std::filesystem::path HivePath(const std::filesystem::path& dir, Root root) {
  return dir / (std::string(RootName(root)) + ".reg");
}

// A store someone else could steer (a planted hive naming another plug-in folder, a FIFO that
// would hold the reader for ever) is refused and said on standard error, since the caller may be
// a library's start-up with nobody else to tell; once while the cause stays the same.
Status Refuse(const std::string& problem) {
  static std::mutex lock;
  static std::string reported;
  const std::lock_guard<std::mutex> hold(lock);
  if (std::exchange(reported, problem) != problem)
    std::fprintf(stderr, "corvane registry: %s; not used\n", corvane::files::printable(problem).c_str());
  return Status::Unsafe;
}

// The lock lives in a file of its own: the hive file itself is replaced by every write.
Status LockHive(const std::filesystem::path& dir, Root root, int how, UniqueFd& out) {
  std::string problem;
  corvane::files::Opened opened{};
  out = corvane::files::lock_file((dir / (std::string(RootName(root)) + ".lock")).string(), how, problem, &opened);
  if (out.valid()) return Status::Ok;
  return opened == corvane::files::Opened::Refused ? Refuse(problem) : Status::Io;
}

// What a hive file's content is known by: the file itself (every write of ours replaces it),
// its size and times (an edit by hand), and the mark that each write of ours leaves in the lock
// file, so that a file made anew at the place of one that is gone is never taken for it.
struct HiveStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  std::uint64_t mark = 0;
  bool operator==(const HiveStamp&) const = default;
};

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

HiveStamp StampOf(const struct stat& st, std::uint64_t mark) {
  return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), mark};
}

// The lock file holds the mark of the latest write (none before the first: 0).
std::uint64_t ReadMark(const UniqueFd& lock) {
  std::uint64_t mark = 0;
  return ::pread(lock.get(), &mark, sizeof mark, 0) == static_cast<ssize_t>(sizeof mark) ? mark : 0;
}

// A mark that no other write leaves: this process's (a random start, its id) and a count.
std::uint64_t NewMark() {
  static const std::uint64_t start = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  static std::atomic<std::uint64_t> count{0};
  const std::uint64_t mark = (start ^ (std::uint64_t(::getpid()) << 40)) + ++count * 0x9E3779B97F4A7C15u;
  return mark != 0 ? mark : NewMark();
}

bool WriteMark(const UniqueFd& lock, std::uint64_t mark) {
  return ::pwrite(lock.get(), &mark, sizeof mark, 0) == static_cast<ssize_t>(sizeof mark);
}

// The hives that this process read or wrote last, as parsed, each kept while its file stays as
// it was read: a registration writes hundreds of keys, and parsing the whole file again for each
// made it cost the square of its keys. Used under the hive's file lock, and by one thread at a time.
class HiveCache {
 public:
  struct Entry {
    std::string path;
    HiveStamp stamp;
    Hive hive;
  };
  // The entry of `path`, made (with an empty hive and no stamp) when there is none; the most
  // recently used is kept first and the oldest dropped past kEntries.
  Entry& At(const std::string& path) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; });
    if (it == entries_.end()) {
      entries_.push_front(Entry{path, {}, {}});
      if (entries_.size() > kEntries) entries_.pop_back();
    } else {
      entries_.splice(entries_.begin(), entries_, it);
    }
    return entries_.front();
  }
  void Drop(const std::string& path) {
    entries_.remove_if([&](const Entry& e) { return e.path == path; });
  }
  std::mutex& mutex() { return mutex_; }

 private:
  static constexpr std::size_t kEntries = 8;
  std::mutex mutex_;
  std::list<Entry> entries_;
};

HiveCache& Cache() {
  static HiveCache cache;
  return cache;
}

// Reads the open hive file whole into `hive`.
Status ParseFile(const UniqueFd& fd, const struct stat& st, Hive& hive) {
  if (st.st_size > kMaxHiveFileBytes) return Status::Corrupt;
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Io;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kMaxHiveFileBytes)) return Status::Corrupt;
  }
  return hive.Parse(text);
}

// Runs `use` on the hive of the file as it is now; a missing file is an empty hive. Under the
// hive's lock (`lock`) the hive is the one parsed before while the file has not changed since;
// without it (a folder we may not write to) the file is read afresh.
template <typename F>
Status WithHive(const std::filesystem::path& dir, Root root, const UniqueFd& lock, F&& use) {
  const std::string path = HivePath(dir, root).string();
  std::string problem;
  corvane::files::Opened opened{};
  UniqueFd fd = corvane::files::open_regular(path, O_RDONLY, 0, problem, &opened);
  switch (opened) {
    case corvane::files::Opened::Ok: break;
    case corvane::files::Opened::Missing: {
      Hive empty;
      return use(empty, path, std::optional<HiveStamp>());
    }
    case corvane::files::Opened::Refused: return Refuse(problem);
    case corvane::files::Opened::Failed: return Status::Io;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Io;
  if (!lock.valid()) {
    Hive hive;
    Status s = ParseFile(fd, st, hive);
    return s != Status::Ok ? s : use(hive, path, std::optional<HiveStamp>());
  }
  const HiveStamp stamp = StampOf(st, ReadMark(lock));
  HiveCache::Entry& entry = Cache().At(path);
  if (entry.stamp != stamp) {
    entry.stamp = {};
    if (Status s = ParseFile(fd, st, entry.hive); s != Status::Ok) {
      Cache().Drop(path);
      return s;
    }
    entry.stamp = stamp;
  }
  return use(entry.hive, path, std::optional<HiveStamp>(stamp));
}

// Readers never see a half-written hive: the new text goes to a temporary file that is then
// renamed over the old one. Hives hold no secrets: others may read them (a store of root's).
Status StoreHive(const std::filesystem::path& dir, Root root, const Hive& hive) {
  const std::string text = hive.Serialize(RootName(root));
  std::string problem;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return corvane::files::replace_file(HivePath(dir, root).string(), {bytes, text.size()}, 0644, problem) ? Status::Ok
                                                                                                          : Status::Io;
}

// A folder that others may write to could hold their hives: refused, whether it exists or is made.
Status CheckFolder(const std::filesystem::path& dir, bool create) {
  std::string problem = corvane::files::check_private_folder(dir.string(), create);
  if (problem.empty()) return Status::Ok;
  std::error_code ec;
  // A folder that cannot be made or looked at is an access failure; anything else a refusal.
  if (dir.is_absolute() && !std::filesystem::exists(dir, ec)) return Status::Io;
  return Refuse(problem);
}

template <typename F>
Status ReadHive(const std::filesystem::path& dir, Root root, F&& use) {
  std::error_code ec;
  // Reading never creates the directory; without it every key is simply missing.
  if (dir.empty() || !std::filesystem::exists(dir, ec)) {
    Hive hive;
    return use(hive);
  }
  if (Status s = CheckFolder(dir, false); s != Status::Ok) return s;
  // The shared lock only keeps readers out of a writer's way; a store in a folder we may not
  // write to (no lock file possible) is still read, since writers replace the file by rename.
  UniqueFd lock;
  if (LockHive(dir, root, LOCK_SH, lock) == Status::Unsafe) return Status::Unsafe;
  const std::lock_guard<std::mutex> cached(Cache().mutex());
  return WithHive(dir, root, lock, [&](Hive& hive, const std::string&, std::optional<HiveStamp>) { return use(hive); });
}

// Read, change and write back under the exclusive lock. `change` answers Ok to have the hive
// written, anything else (before it changed anything) to leave the file as it was.
template <typename F>
Status ModifyHive(const std::filesystem::path& dir, Root root, F&& change) {
  if (dir.empty()) return Status::Io;
  if (Status s = CheckFolder(dir, true); s != Status::Ok) return s;
  UniqueFd lock;
  Status s = LockHive(dir, root, LOCK_EX, lock);
  if (s != Status::Ok) return s;
  const std::lock_guard<std::mutex> cached(Cache().mutex());
  return WithHive(dir, root, lock, [&](Hive& hive, const std::string& path, std::optional<HiveStamp> was) {
    Status s = change(hive);
    if (s != Status::Ok) return s;
    s = StoreHive(dir, root, hive);
    // The hive kept is the one written, known by the new file and a new mark; where either is
    // unsure it is dropped, as it was changed in place.
    const std::uint64_t mark = NewMark();
    struct stat st {};
    if (s != Status::Ok || !WriteMark(lock, mark) || ::lstat(path.c_str(), &st) != 0) {
      Cache().Drop(path);
    } else if (was) {
      Cache().At(path).stamp = StampOf(st, mark);
    } else {
      HiveCache::Entry& made = Cache().At(path);  // the file's first write
      made.hive = std::move(hive);
      made.stamp = StampOf(st, mark);
    }
    return s;
  });
}

// A relative path appended to a key's components, checked as a whole.
Status Join(const std::vector<std::string>& base, std::string_view relative,
            std::vector<std::string>& out) {
  std::vector<std::string> tail;
  Status s = detail::SplitPath(relative, tail);
  if (s != Status::Ok) return s;
  out = base;
  out.insert(out.end(), tail.begin(), tail.end());
  return out.size() > kMaxKeyDepth ? Status::BadName : Status::Ok;
}

Status DeleteIn(const std::filesystem::path& dir, Root root, const std::vector<std::string>& components,
                bool tree) {
  if (components.empty()) return Status::BadName;  // a root key cannot be deleted
  return ModifyHive(dir, root, [&](Hive& hive) {
    Node* parent = hive.FindParent(components);
    if (parent == nullptr) return Status::NotFound;
    auto it = parent->children.find(detail::Fold(components.back()));
    if (it == parent->children.end()) return Status::NotFound;
    if (!tree && !it->second->children.empty()) return Status::HasSubKeys;
    parent->children.erase(it);
    return Status::Ok;
  });
}

}  // namespace

std::string_view RootName(Root root) { return kRootNames[static_cast<std::size_t>(root)]; }

std::optional<Root> ParseRoot(std::string_view text) {
  std::string folded = detail::Fold(text);
  for (std::size_t i = 0; i < kRootNames.size(); ++i) {
    if (folded == detail::Fold(kRootNames[i]) || folded == detail::Fold(kRootShortNames[i])) {
      return static_cast<Root>(i);
    }
  }
  return std::nullopt;
}

const char* StatusText(Status status) {
  switch (status) {
    case Status::Ok: return "success";
    case Status::NotFound: return "key or value not found";
    case Status::BadName: return "invalid key path or value name";
    case Status::WrongType: return "value has another type";
    case Status::HasSubKeys: return "key has sub-keys";
    case Status::TooLarge: return "value too large";
    case Status::Corrupt: return "registry file cannot be read";
    case Status::Io: return "registry file cannot be accessed";
    case Status::Unsafe: return "registry folder or file refused: a link, not a regular file, or open to other users";
  }
  return "unknown status";
}

std::filesystem::path DefaultDirectory() {
  if (const char* dir = std::getenv("CORVANE_REGISTRY_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const std::string home = corvane::files::home_folder(); !home.empty()) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return {};  // nowhere to keep it: reads find nothing, writes fail with Io
  }
  return config / "corvane" / "registry";
}

Store::Store() : directory_(DefaultDirectory()) {}
Store::Store(std::filesystem::path directory) : directory_(std::move(directory)) {}

Status Store::OpenKey(Root root, std::string_view path, Key& out) const {
  std::vector<std::string> components;
  Status s = detail::SplitPath(path, components);
  if (s != Status::Ok) return s;
  s = ReadHive(directory_, root, [&](Hive& hive) {
    return hive.Find(components) != nullptr ? Status::Ok : Status::NotFound;
  });
  if (s == Status::Ok) out = Key(*this, root, std::move(components));
  return s;
}

Status Store::CreateKey(Root root, std::string_view path, Key& out) const {
  std::vector<std::string> components;
  Status s = detail::SplitPath(path, components);
  if (s != Status::Ok) return s;
  bool existed = false;
  s = ReadHive(directory_, root, [&](Hive& hive) {
    existed = hive.Find(components) != nullptr;
    return Status::Ok;
  });
  if (s == Status::Ok && !existed) {
    s = ModifyHive(directory_, root, [&](Hive& hive) {
      (void)hive.Create(components);
      return Status::Ok;
    });
  }
  if (s == Status::Ok) out = Key(*this, root, std::move(components));
  return s;
}

Status Store::DeleteKey(Root root, std::string_view path) const {
  std::vector<std::string> components;
  Status s = detail::SplitPath(path, components);
  return s != Status::Ok ? s : DeleteIn(directory_, root, components, false);
}

Status Store::DeleteTree(Root root, std::string_view path) const {
  std::vector<std::string> components;
  Status s = detail::SplitPath(path, components);
  return s != Status::Ok ? s : DeleteIn(directory_, root, components, true);
}

Key::Key(Store store, Root root, std::vector<std::string> components)
    : store_(std::move(store)), root_(root), components_(std::move(components)), open_(true) {}

std::string Key::path() const {
  std::string out;
  for (const std::string& part : components_) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

Status Key::OpenSubKey(std::string_view path, Key& out) const {
  if (!open_) return Status::NotFound;
  std::vector<std::string> components;
  Status s = Join(components_, path, components);
  if (s != Status::Ok) return s;
  s = ReadHive(store_.directory(), root_, [&](Hive& hive) {
    return hive.Find(components) != nullptr ? Status::Ok : Status::NotFound;
  });
  if (s == Status::Ok) out = Key(store_, root_, std::move(components));
  return s;
}

Status Key::CreateSubKey(std::string_view path, Key& out) const {
  if (!open_) return Status::NotFound;
  std::vector<std::string> components;
  Status s = Join(components_, path, components);
  if (s != Status::Ok) return s;
  s = ModifyHive(store_.directory(), root_, [&](Hive& hive) {
    // A sub-key cannot be made under a key that another handle has deleted meanwhile.
    if (hive.Find(components_) == nullptr) return Status::NotFound;
    (void)hive.Create(components);
    return Status::Ok;
  });
  if (s == Status::Ok) out = Key(store_, root_, std::move(components));
  return s;
}

Status Key::DeleteSubKey(std::string_view path) const {
  if (!open_) return Status::NotFound;
  std::vector<std::string> components;
  Status s = Join(components_, path, components);
  if (s != Status::Ok) return s;
  if (components.size() == components_.size()) return Status::BadName;  // not itself
  return DeleteIn(store_.directory(), root_, components, false);
}

// Runs `use` on the named value of the key, under the shared lock.
template <typename F>
static Status WithValue(const Store& store, Root root, const std::vector<std::string>& components,
                 std::string_view name, F&& use) {
  if (Status s = detail::CheckValueName(name); s != Status::Ok) return s;
  return ReadHive(store.directory(), root, [&](Hive& hive) {
    Node* node = hive.Find(components);
    if (node == nullptr) return Status::NotFound;
    auto it = node->values.find(detail::Fold(name));
    return it == node->values.end() ? Status::NotFound : use(it->second);
  });
}

static Status SetValue(const Store& store, Root root, const std::vector<std::string>& components,
                std::string_view name, std::variant<std::string, std::uint32_t> data) {
  if (Status s = detail::CheckValueName(name); s != Status::Ok) return s;
  return ModifyHive(store.directory(), root, [&](Hive& hive) {
    Node* node = hive.Find(components);
    if (node == nullptr) return Status::NotFound;
    auto [it, added] = node->values.try_emplace(detail::Fold(name));
    if (added) it->second.name = name;  // an existing value keeps the case it was made with
    it->second.data = std::move(data);
    return Status::Ok;
  });
}

// Reads a value of one type; the other type answers WrongType.
template <typename T>
static Status GetAs(const Store& store, Root root, const std::vector<std::string>& components,
                    std::string_view name, T& out) {
  return WithValue(store, root, components, name, [&](const detail::Value& value) {
    const T* data = std::get_if<T>(&value.data);
    if (data == nullptr) return Status::WrongType;
    out = *data;
    return Status::Ok;
  });
}

Status Key::GetString(std::string_view name, std::string& out) const {
  return open_ ? GetAs(store_, root_, components_, name, out) : Status::NotFound;
}

Status Key::GetDword(std::string_view name, std::uint32_t& out) const {
  return open_ ? GetAs(store_, root_, components_, name, out) : Status::NotFound;
}

Status Key::GetValueType(std::string_view name, ValueType& out) const {
  if (!open_) return Status::NotFound;
  return WithValue(store_, root_, components_, name, [&](const detail::Value& value) {
    out = std::holds_alternative<std::uint32_t>(value.data) ? ValueType::Dword : ValueType::String;
    return Status::Ok;
  });
}

Status Key::SetString(std::string_view name, std::string_view value) const {
  if (!open_) return Status::NotFound;
  if (value.size() > kMaxStringBytes) return Status::TooLarge;
  if (value.find('\0') != std::string_view::npos) return Status::BadName;
  return SetValue(store_, root_, components_, name, std::string(value));
}

Status Key::SetDword(std::string_view name, std::uint32_t value) const {
  if (!open_) return Status::NotFound;
  return SetValue(store_, root_, components_, name, value);
}

Status Key::DeleteValue(std::string_view name) const {
  if (!open_) return Status::NotFound;
  if (Status s = detail::CheckValueName(name); s != Status::Ok) return s;
  return ModifyHive(store_.directory(), root_, [&](Hive& hive) {
    Node* node = hive.Find(components_);
    if (node == nullptr) return Status::NotFound;
    return node->values.erase(detail::Fold(name)) == 1 ? Status::Ok : Status::NotFound;
  });
}

Status Key::SubKeyNames(std::vector<std::string>& out) const {
  if (!open_) return Status::NotFound;
  return ReadHive(store_.directory(), root_, [&](Hive& hive) {
    Node* node = hive.Find(components_);
    if (node == nullptr) return Status::NotFound;
    out.clear();
    for (const auto& [folded, child] : node->children) out.push_back(child->name);
    return Status::Ok;
  });
}

Status Key::Values(std::vector<ValueInfo>& out) const {
  if (!open_) return Status::NotFound;
  return ReadHive(store_.directory(), root_, [&](Hive& hive) {
    Node* node = hive.Find(components_);
    if (node == nullptr) return Status::NotFound;
    out.clear();
    for (const auto& [folded, value] : node->values) {
      out.push_back({value.name, std::holds_alternative<std::uint32_t>(value.data) ? ValueType::Dword
                                                                                    : ValueType::String});
    }
    return Status::Ok;
  });
}

Status ReadString(Root root, std::string_view keyPath, std::string_view name, std::string& out) {
  Key key;
  Status s = Store().OpenKey(root, keyPath, key);
  return s != Status::Ok ? s : key.GetString(name, out);
}

Status ReadDword(Root root, std::string_view keyPath, std::string_view name, std::uint32_t& out) {
  Key key;
  Status s = Store().OpenKey(root, keyPath, key);
  return s != Status::Ok ? s : key.GetDword(name, out);
}

Status WriteString(Root root, std::string_view keyPath, std::string_view name, std::string_view value) {
  Key key;
  Status s = Store().CreateKey(root, keyPath, key);
  return s != Status::Ok ? s : key.SetString(name, value);
}

Status WriteDword(Root root, std::string_view keyPath, std::string_view name, std::uint32_t value) {
  Key key;
  Status s = Store().CreateKey(root, keyPath, key);
  return s != Status::Ok ? s : key.SetDword(name, value);
}

std::string DumpTree(Root root) {
  std::string out;
  auto walk = [&](auto& self, const Key& key, const std::string& path) -> void {
    std::vector<ValueInfo> values;
    if (key.Values(values) == Status::Ok)
      for (const ValueInfo& v : values) {
        std::string text;
        (void)key.GetString(v.name, text);
        out += path + " [" + v.name + "]=" + text + "\n";
      }
    std::vector<std::string> names;
    if (key.SubKeyNames(names) != Status::Ok) return;
    for (const std::string& name : names) {
      Key sub;
      if (key.OpenSubKey(name, sub) != Status::Ok) continue;
      out += path + "\\" + name + "\n";
      self(self, sub, path + "\\" + name);
    }
  };
  Key top;
  if (Store().OpenKey(root, "", top) == Status::Ok) walk(walk, top, "");
  return out;
}

}  // namespace corvane::registry
