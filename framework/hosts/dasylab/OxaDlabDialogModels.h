// What the device dialogs compute and check, without widgets: the window layer binds its
// controls to these, and tests drive them directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxadl {

class DeviceList;

// The address dialog of "Add Device...": a dotted IPv4 address, four decimal parts of 0 to 255
// without leading zeros (which some readers take for octal).
class AddressModel {
 public:
  static std::optional<std::array<std::uint8_t, 4>> Parse(const std::string& text);
  static bool Valid(const std::string& text) { return Parse(text).has_value(); }
  // The address the dialog starts with: the last one accepted while the extension is loaded.
  static std::string& LastAddress();
};

inline constexpr const char* kNoDeviceAtAddress = "No device was found at the specified address";

// The tree of "Select Channel Group" for a module of one kind, and what its buttons allow.
class ChannelGroupTree {
 public:
  enum class NodeKind { kDriver, kHost, kDevice, kGroup };
  struct Node {
    NodeKind kind = NodeKind::kDriver;
    std::string text;      // as shown: "Simulator", "192.168.100.2", "Dev0 (sn #1)", "AI 0:15"
    std::string key;       // driver nodes: "ntvn://"; hosts: the address; groups: the resource
    int parent = -1;
    bool inUse = false;    // groups only
  };

  ChannelGroupTree(DeviceList& devices, std::int32_t kind);

  const std::vector<Node>& Nodes() const { return nodes_; }
  int Find(NodeKind kind, const std::string& key) const;

  // A node selected (-1: none): what "Add Device..." and OK allow, and the resource OK gives.
  void Select(int node);
  bool AddEnabled() const { return addEnabled_; }
  bool OkEnabled() const { return chosen_.has_value(); }
  const std::optional<std::string>& Chosen() const { return chosen_; }
  // A double click accepts a free group only.
  bool AcceptsDoubleClick(int node) const;

  // "Add Device..." with an address on the selected Netvane node: the devices found there join
  // the list, the INI and the tree. 0, or the code of the failed look-up with nothing added.
  std::int32_t AddDevicesAt(const std::string& address);

 private:
  void AddEntry(std::size_t entryIndex);
  int DriverNode(const std::string& driver);
  int HostNode(int driverNode, const std::string& host);
  int Add(Node node);

  DeviceList& devices_;
  std::int32_t kind_;
  std::vector<Node> nodes_;
  int selected_ = -1;
  bool addEnabled_ = false;
  std::optional<std::string> chosen_;
};

// The driver node's text for a driver prefix ("simu://" shows "Simulator").
std::string DriverCaption(const std::string& driver);

}  // namespace oxadl
