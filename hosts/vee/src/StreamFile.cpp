/*
 * Maps the numeric ids that the host carries in its info arrays to the open recordings, under the
 * table's own lock.
 */
#include "StreamFile.h"

#include <map>
#include <mutex>

namespace hpcorvane {
namespace {

struct Table {
  std::mutex lock;
  std::map<std::int64_t, OpenStream> streams;
  std::int64_t next = 1;
};

Table& TheTable() {
  static Table table;
  return table;
}

bool IdOf(double value, std::int64_t& id) {
  // Written so that NaN fails too. The limit lies below 2^53, where a double still holds each
  // whole number exactly; 2.5 is refused by the comparison after the cast.
  if (!(value >= 1 && value < 9.0e15)) return false;
  id = static_cast<std::int64_t>(value);
  return double(id) == value;
}

}  // namespace

double AddOpenStream(OpenStream stream) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  const std::int64_t id = t.next++;
  t.streams[id] = stream;
  return double(id);
}

// The pointer outlives the lock and is good until the id is removed.
OpenStream* FindOpenStream(double value) {
  std::int64_t id = 0;
  if (!IdOf(value, id)) return nullptr;
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  auto found = t.streams.find(id);
  return found == t.streams.end() ? nullptr : &found->second;  // entries never move in a map
}

void RemoveOpenStream(double value) {
  std::int64_t id = 0;
  if (!IdOf(value, id)) return;
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  t.streams.erase(id);
}

}  // namespace hpcorvane
