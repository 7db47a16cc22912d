/*
 * Checks typed network addresses and builds the tree from which a channel group is picked. The
 * tree is one flat vector whose nodes name their parent by index, and nodes are only ever
 * appended, so an index once given out stays good. The constructor fills it from the device list.
 * Select then decides what the buttons allow, and AddDevicesAt relies on that selection when it
 * extends the list, the INI file and the tree together.
 */
#include "OxaDlabDialogModels.h"

#include <cstdio>

#include "OxaDlabDeviceList.h"
#include "OxaDlabSessions.h"
#include "OxaDlabUi.h"

namespace oxadl {
namespace {

constexpr const char* kNetvaneDriverKey = "ntvn://";
// Devices on this host hang directly beneath their driver node, without a host node between.
constexpr const char* kLocalHost = "127.0.0.1";

struct SplitResource {
  std::string driver;  // "simu://"
  std::string host;    // "127.0.0.1"
};

SplitResource Split(const std::string& resource) {
  SplitResource out;
  const std::size_t scheme = resource.find("://");
  if (scheme == std::string::npos) return out;
  out.driver = resource.substr(0, scheme + 3);
  const std::size_t slash = resource.find('/', scheme + 3);
  out.host = resource.substr(scheme + 3, slash == std::string::npos ? std::string::npos : slash - scheme - 3);
  return out;
}

}  // namespace

// Each part takes at most three digits, so value never passes 999 and cannot overflow. A fourth
// digit is left unread and fails the next dot check or, in the last part, the end check:
// "1.2.3.1000" stops after "100" and is refused.
std::optional<std::array<std::uint8_t, 4>> AddressModel::Parse(const std::string& text) {
  std::array<std::uint8_t, 4> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t begin = at;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 3) value = value * 10 + (text[at++] - '0');
    const std::size_t digits = at - begin;
    // A lone "0" passes, while "01" and "00" do not.
    if (digits == 0 || value > 255 || (digits > 1 && text[begin] == '0')) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

std::string& AddressModel::LastAddress() {
  static std::string last = "0.0.0.0";
  return last;
}

std::string DriverCaption(const std::string& driver) {
  if (driver == "simu://") return "Simulator";
  if (driver == "corvane://") return "Corvane";
  if (driver == kNetvaneDriverKey) return "Netvane";
  return driver;
}

// The list is kept by reference and must outlive the tree.
ChannelGroupTree::ChannelGroupTree(DeviceList& devices, std::int32_t kind) : devices_(devices), kind_(kind) {
  for (std::size_t i = 0; i < devices_.Count(); ++i) AddEntry(i);
  DriverNode(kNetvaneDriverKey);  // always offered, so that modules can be added by address
}

// Appending may move the vector's storage, so callers hold on to the returned index, not to a
// reference into nodes_.
int ChannelGroupTree::Add(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size()) - 1;
}

int ChannelGroupTree::Find(NodeKind kind, const std::string& key) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].kind == kind && nodes_[i].key == key) return static_cast<int>(i);
  return -1;
}

int ChannelGroupTree::DriverNode(const std::string& driver) {
  const int found = Find(NodeKind::kDriver, driver);
  return found >= 0 ? found : Add(Node{NodeKind::kDriver, DriverCaption(driver), driver, -1, false});
}

// The parent is compared too, so the same address under two drivers gets a node under each, which
// Find alone would not tell apart.
int ChannelGroupTree::HostNode(int driverNode, const std::string& host) {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].kind == NodeKind::kHost && nodes_[i].parent == driverNode && nodes_[i].key == host) return static_cast<int>(i);
  return Add(Node{NodeKind::kHost, host, host, driverNode, false});
}

void ChannelGroupTree::AddEntry(std::size_t entryIndex) {
  const DeviceEntry& entry = *devices_.At(entryIndex);
  const SplitResource split = Split(entry.resource);
  int parent = DriverNode(split.driver);
  if (split.host != kLocalHost) parent = HostNode(parent, split.host);
  const int device = Add(Node{NodeKind::kDevice, std::string(entry.name) + " (sn #" + entry.serialNumber + ")",
                              entry.resource, parent, false});
  for (ChannelGroup& group : ChannelGroupsOf(entry, kind_))
    Add(Node{NodeKind::kGroup, std::move(group.label), std::move(group.resource), device, group.inUse});
}

// An index outside the tree counts as no selection. Everything is cleared first, so a group
// already in use, or a host or device node, leaves both buttons disabled.
void ChannelGroupTree::Select(int node) {
  selected_ = node >= 0 && static_cast<std::size_t>(node) < nodes_.size() ? node : -1;
  chosen_.reset();
  addEnabled_ = false;
  if (selected_ < 0) return;
  const Node& n = nodes_[static_cast<std::size_t>(selected_)];
  addEnabled_ = n.kind == NodeKind::kDriver && n.key == kNetvaneDriverKey;
  if (n.kind == NodeKind::kGroup && !n.inUse) chosen_ = n.key;
}

bool ChannelGroupTree::AcceptsDoubleClick(int node) const {
  return node >= 0 && static_cast<std::size_t>(node) < nodes_.size() && nodes_[static_cast<std::size_t>(node)].kind == NodeKind::kGroup &&
         !nodes_[static_cast<std::size_t>(node)].inUse;
}

std::int32_t ChannelGroupTree::AddDevicesAt(const std::string& address) {
  // addEnabled_ is true only while selected_ is a valid index of the Netvane driver node, which
  // the indexing below depends on. This refusal shows no message.
  if (!addEnabled_ || !AddressModel::Valid(address)) return -1;
  AddressModel::LastAddress() = address;
  const std::string driver = nodes_[static_cast<std::size_t>(selected_)].key;
  const std::string prefix = driver + address;
  // Entries from this index on are taken as the new ones, which relies on AddDevices appending to
  // the list.
  const std::size_t before = devices_.Count();
  std::int32_t code = devices_.AddDevices(prefix);
  // An address where no module answers is no success either: nothing joins the INI or the tree.
  if (code == 0 && devices_.FindByDevice(prefix, 0) == nullptr) code = -1;
  if (code != 0) {
    Ui().MessageBox(nullptr, kNoDeviceAtAddress, "OxaDaq", DLAB_MB_OK | DLAB_MB_ICONERROR);
    return code;
  }
  HostNode(DriverNode(driver), address);
  devices_.WriteIni();
  for (std::size_t i = before; i < devices_.Count(); ++i) AddEntry(i);
  return 0;
}

}  // namespace oxadl
