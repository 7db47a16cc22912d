/*
 * Keeps the list of devices that the host program offers. Build empties the list, asks every
 * driver the framework names for its devices, and then adds the Netvane devices from the hosts
 * stored in the ini file, which WriteIni writes back from the list. AddDevices is the one place
 * where entries are made, numbering devices from Dev0 until the framework has no more. Dialogs can
 * work on a detached Copy of an entry, whose settings CopyBack puts into the live entry found by
 * its resource. Pointers to entries stay valid only until the list is emptied.
 */
#include "OxaDlabDeviceList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaError.h>

#include "OxaDlabProfile.h"
#include "OxaDlabUi.h"

namespace oxadl {
namespace {

constexpr const char* kNetvaneDriver = "ntvn";
constexpr const char* kIniSection = "Netvane";
// Serves both as the value that ends the host list and as the default for a key that is absent, so
// the first gap in the numbering ends the list too.
constexpr const char* kIniEnd = "done";
constexpr std::size_t kIniValueRoom = 64;
constexpr std::uint32_t kDeviceTextQuery = 256;

// The format must hold exactly one %s. Text beyond 511 characters is cut.
std::string Message(const char* format, const std::string& argument) {
  char text[512];
  std::snprintf(text, sizeof text, format, argument.c_str());
  return text;
}

// A device text of the framework, cut to the entry's field and always terminated.
std::int32_t CopyDeviceText(std::int32_t (*get)(OxaDaqHandle, char*, std::uint32_t*), OxaDaqHandle device,
                            char (&field)[kDeviceTextRoom]) {
  // The buffer is zeroed and its length is given as one less than its size, so the last byte stays
  // zero and strlen below finds an end.
  char text[kDeviceTextQuery] = {};
  std::uint32_t length = kDeviceTextQuery - 1;  // the framework does not promise a terminator
  const std::int32_t code = get(device, text, &length);
  if (code == 0) {
    const std::size_t n = std::min(std::strlen(text), sizeof field - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
  }
  // On failure the field is left as it was and the framework's code is passed on.
  return code;
}

std::string IniKey(std::size_t n) { return "iom" + std::to_string(n); }

// The driver and host of a resource, or the framework's code of why not.
std::int32_t ParseResourceHost(const std::string& resource, std::string& driver, std::string& host) {
  // The framework writes up to the resource's length plus one into each, and 16 at least into host.
  std::vector<char> driverText(resource.size() + 16), hostText(resource.size() + 16);
  // This first attempt takes a resource the framework can read as it stands.
  std::int32_t code = OxaDaqParseResource(resource.c_str(), driverText.data(), hostText.data(), nullptr, nullptr,
                                          nullptr, nullptr);
  // The framework reads a host only in front of a device: "ntvn://192.168.100.2" is read as its
  // first device's resource.
  const auto scheme = resource.find("://");
  if (code != 0 && scheme != std::string::npos && scheme > 0 && resource.size() > scheme + 3 &&
      resource.find('/', scheme + 3) == std::string::npos) {
    const std::string first = resource + "/Dev0";
    // The longer resource needs larger buffers, since their size follows from its length.
    driverText.resize(first.size() + 16);
    hostText.resize(first.size() + 16);
    code = OxaDaqParseResource(first.c_str(), driverText.data(), hostText.data(), nullptr, nullptr, nullptr, nullptr);
  }
  // The outputs are assigned only after success, so a failed parse leaves the caller's strings
  // untouched.
  if (code != 0) return code;
  driver = driverText.data();
  host = hostText.data();
  return 0;
}

// Asks for the first device of each host at once, so that hosts that do not answer cost one
// time-out together rather than one each: whether each host has a device. A host named twice is
// asked once.
std::vector<bool> LookUpSideBySide(const std::vector<std::string>& resources) {
  // True is the answer for a host that is not asked, because it does not parse or lies past
  // kMaxDevices. The caller then passes it to AddDevices, which reports the problem to the user.
  std::vector<bool> found(resources.size(), true);
  std::map<std::string, std::vector<std::size_t>> byFirstDevice;
  for (std::size_t i = 0; i < resources.size() && i < kMaxDevices; ++i) {
    std::string driver, host;
    if (ParseResourceHost(resources[i], driver, host) == 0) byFirstDevice[driver + "://" + host + "/Dev0"].push_back(i);
  }
  // The vector is filled before a thread starts and does not grow afterwards, so the references
  // held by the threads stay valid. Each thread writes its own pair; elements of a vector<bool>
  // could share a byte and race.
  std::vector<std::pair<const std::string*, bool>> answers;
  answers.reserve(byFirstDevice.size());
  for (const auto& [first, uses] : byFirstDevice) answers.emplace_back(&first, false);
  {
    // The inner block matters: the jthread destructors join at its end, so all answers are in
    // before they are read below.
    std::vector<std::jthread> lookups;
    for (auto& answer : answers)
      lookups.emplace_back([&answer] {
        OxaDaqHandle device = nullptr;
        answer.second = OxaDaqEnumDevice(answer.first->c_str(), &device) == 0 && device != nullptr;
      });
  }
  // One answer goes to every position that named the same host, in whatever spelling parsed to the
  // same driver and host.
  for (const auto& [first, answered] : answers)
    for (const std::size_t i : byFirstDevice[*first]) found[i] = answered;
  return found;
}

}  // namespace

bool DeviceList::ParseDriverAndHost(const std::string& resource, std::string& driver, std::string& host) {
  const std::int32_t code = ParseResourceHost(resource, driver, host);
  if (code != 0) ShowError(Message("Error while parsing resource: %s", OxaDaqTranslateError(code)));
  return code == 0;
}

// Created on first use and shared by all callers for the rest of the program.
DeviceList& Devices() {
  static DeviceList list;
  return list;
}

std::string DeviceList::IniPath() { return ProgramFolder() + kIniFileName; }

// Drivers are asked by index until the framework refuses one. A driver whose devices cannot be
// added does not stop the others, as the result of AddDevices is not looked at, and the return
// value is always 0.
std::int32_t DeviceList::Build() {
  FreeAll();
  for (std::int32_t i = 0;; ++i) {
    char name[OXADAQ_DRIVER_PREFIX_ROOM] = {};
    if (OxaDaqEnumDriver(i, name) != 0) break;
    name[sizeof name - 1] = '\0';
    // The Netvane driver is skipped here because its devices are found through the hosts of the
    // ini file, which ReadIni adds last.
    if (std::strcmp(name, "ntvn://") != 0) AddDevices(name);
  }
  ReadIni();
  return 0;
}

// Returns 0 at the normal end and also after an error already shown for the resource or a device's
// details. Other failures of the enumeration return the framework's code, and a full list returns
// kErrorNoRoom. Entries added before a failure stay in the list.
std::int32_t DeviceList::AddDevices(const std::string& resource) {
  std::string driver, host;
  if (!ParseDriverAndHost(resource, driver, host)) return 0;
  for (int n = 0;; ++n) {
    char deviceResource[kDeviceTextRoom];
    const int length = std::snprintf(deviceResource, sizeof deviceResource, "%s://%s/Dev%d", driver.c_str(),
                                     host.c_str(), n);
    // A cut resource could name another device, so it is refused instead of being used.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof deviceResource) {
      ShowError(Message("Error while parsing resource: %s", OxaDaqTranslateError(OxaDaq::OXADAQ_ERR_BAD_RESOURCE)));
      return 0;
    }
    if (entries_.size() >= kMaxDevices) {
      ShowError(Message("Not enough memory to add device %s", resource));
      return kErrorNoRoom;
    }
    OxaDaqHandle device = nullptr;
    const std::int32_t found = OxaDaqEnumDevice(deviceResource, &device);
    // Running out of devices is how the loop normally ends; a success without a handle is treated
    // the same way.
    if (found == OxaDaq::OXADAQ_ERR_NO_MORE_DATA || (found == 0 && device == nullptr)) return 0;
    if (found != 0) return found;

    // The entry joins the list only once its name, serial number and all six channel counts are
    // read, so the list never holds a half-filled one.
    auto entry = std::make_unique<DeviceEntry>();
    std::snprintf(entry->resource, sizeof entry->resource, "%s", deviceResource);
    const char* failure = nullptr;
    std::int32_t code = CopyDeviceText(&OxaDaqGetDeviceName, device, entry->name);
    if (code != 0) {
      failure = "Error while getting device name: %s";
    } else if ((code = CopyDeviceText(&OxaDaqGetDeviceSerialNumber, device, entry->serialNumber)) != 0) {
      failure = "Error while getting device serial number: %s";
    } else {
      const struct {
        std::int32_t (*get)(OxaDaqHandle, std::int32_t*);
        std::int32_t* count;
      } counts[] = {{&OxaDaqGetDeviceNumberOfAIChannels, &entry->numberOfAIChannels},
                    {&OxaDaqGetDeviceNumberOfAOChannels, &entry->numberOfAOChannels},
                    {&OxaDaqGetDeviceNumberOfDIChannels, &entry->numberOfDIChannels},
                    {&OxaDaqGetDeviceNumberOfDOChannels, &entry->numberOfDOChannels},
                    {&OxaDaqGetDeviceNumberOfCIChannels, &entry->numberOfCIChannels},
                    {&OxaDaqGetDeviceNumberOfCOChannels, &entry->numberOfCOChannels}};
      for (const auto& c : counts)
        if ((code = c.get(device, c.count)) != 0) {
          failure = "Error while getting device number of channels: %s";
          break;
        }
    }
    if (failure != nullptr) {
      ShowError(Message(failure, OxaDaqTranslateError(code)));
      return 0;
    }
    // Taken before the entry is added, so it equals the entry's position: the first device gets 0.
    entry->listIndex = static_cast<std::int32_t>(entries_.size());
    entries_.push_back(std::move(entry));
  }
}

// A missing file is normal and passes silently, while a damaged one is reported. The hosts are
// collected first so that they can be looked up together, then added one after another in file
// order, since AddDevices changes the list.
void DeviceList::ReadIni() {
  const std::string path = IniPath();
  ProfileFile ini;
  std::string why;
  switch (ini.Load(path, why)) {
    case ProfileFile::Status::Missing:
      return;
    case ProfileFile::Status::Damaged:
      ShowError("The file " + path + " is damaged (" + why + "); no Netvane module was read from it");
      return;
    case ProfileFile::Status::Read:
      break;
  }
  std::vector<std::string> hosts;
  for (std::size_t n = 0;; ++n) {
    std::string value = ini.Get(kIniSection, IniKey(n), kIniEnd, kIniValueRoom);
    if (value == kIniEnd) break;
    hosts.push_back(std::move(value));
  }
  // A host without a device adds nothing and says nothing: it is not asked a second time.
  const std::vector<bool> answered = LookUpSideBySide(hosts);
  for (std::size_t i = 0; i < hosts.size(); ++i)
    if (answered[i]) AddDevices(hosts[i]);
}

// The file is loaded before it is changed, and a damaged one is left alone. A missing file does
// not stop the write.
void DeviceList::WriteIni() {
  const std::string path = IniPath();
  ProfileFile ini;
  std::string why;
  if (ini.Load(path, why) == ProfileFile::Status::Damaged) {
    ShowError("The file " + path + " is damaged (" + why + "); it was not changed");
    return;
  }
  std::size_t count = 0;
  std::string lastHost;
  bool written = false;
  for (const auto& entry : entries_) {
    std::vector<char> driver(sizeof entry->resource + 16), host(sizeof entry->resource + 16);
    if (OxaDaqParseResource(entry->resource, driver.data(), host.data(), nullptr, nullptr, nullptr, nullptr) != 0 ||
        std::strcmp(driver.data(), kNetvaneDriver) != 0)
      continue;
    // AddDevices puts the devices of a host next to each other, so comparing with the previous
    // host is enough: Dev0 and Dev1 of one host give a single key, and the next host gets the next
    // number.
    if (written && lastHost == host.data()) continue;
    ini.Set(kIniSection, IniKey(count++), std::string(driver.data()) + "://" + host.data());
    lastHost = host.data();
    written = true;
  }
  if (!written) return;  // no Netvane host listed: the file stays as it is
  if (!ini.Save(path, why)) ShowError("The file " + path + " could not be written: " + why);
}

DeviceEntry* DeviceList::At(std::size_t index) const {
  return index < entries_.size() ? entries_[index].get() : nullptr;
}

// The comparison is exact, case included. The list keeps ownership of the entry returned.
DeviceEntry* DeviceList::FindByResource(const std::string& resource) const {
  for (const auto& entry : entries_)
    if (resource == entry->resource) return entry.get();
  return nullptr;
}

DeviceEntry* DeviceList::FindByDevice(const std::string& prefix, int device) const {
  return FindByResource(prefix + "/Dev" + std::to_string(device));
}

void DeviceList::FreeAll() { entries_.clear(); }

SubsystemState* DeviceList::State(const DeviceEntry& entry, int kind) {
  return kind >= 0 && kind < kSubsystemKinds ? entry.states[kind] : nullptr;
}

// Only the pointer is stored: a previous state is replaced, not deleted, and a kind out of range
// is ignored.
void DeviceList::SetState(DeviceEntry& entry, int kind, SubsystemState* state) {
  if (kind >= 0 && kind < kSubsystemKinds) entry.states[kind] = state;
}

bool DeviceList::HasState(const DeviceEntry& entry) {
  for (SubsystemState* state : entry.states)
    if (state != nullptr) return true;
  return false;
}

std::size_t DeviceList::EntriesWithState() const {
  std::size_t n = 0;
  for (const auto& entry : entries_) n += HasState(*entry) ? 1 : 0;
  return n;
}

std::unique_ptr<WorkingCopy> DeviceList::Copy(const DeviceEntry& entry) {
  auto copy = std::make_unique<WorkingCopy>();
  copy->entry = entry;
  for (int kind = 0; kind < kSubsystemKinds; ++kind) {
    // The assignment above also copied the pointers to the live states. Each is cleared first, so
    // a kind without a state stays null and an edit can never reach the live one.
    copy->entry.states[kind] = nullptr;
    if (entry.states[kind] == nullptr) continue;
    copy->states[kind] = std::make_unique<SubsystemState>(*entry.states[kind]);
    // A copy holds settings only: the session and the buffer stay the live state's.
    copy->states[kind]->session = nullptr;
    copy->states[kind]->dataBuffer = nullptr;
    // The copied owner still pointed at the live entry. The new address holds because the working
    // copy is on the heap and is handed over by pointer.
    copy->states[kind]->owner = &copy->entry;
    copy->entry.states[kind] = copy->states[kind].get();
  }
  return copy;
}

// Returns false when the list no longer has the resource, for instance after a rebuild. The fields
// are copied one by one because assigning the whole entry would replace the live state pointers
// with those of the copy, which die with it.
bool DeviceList::CopyBack(const WorkingCopy& copy) {
  DeviceEntry* live = FindByResource(copy.entry.resource);
  if (live == nullptr) return false;
  const DeviceEntry& from = copy.entry;
  std::memcpy(live->resource, from.resource, sizeof live->resource);
  std::memcpy(live->name, from.name, sizeof live->name);
  std::memcpy(live->serialNumber, from.serialNumber, sizeof live->serialNumber);
  live->numberOfAIChannels = from.numberOfAIChannels;
  live->numberOfAOChannels = from.numberOfAOChannels;
  live->numberOfDIChannels = from.numberOfDIChannels;
  live->numberOfDOChannels = from.numberOfDOChannels;
  live->numberOfCIChannels = from.numberOfCIChannels;
  live->numberOfCOChannels = from.numberOfCOChannels;
  live->listIndex = from.listIndex;
  live->lastShownSubsystem = from.lastShownSubsystem;
  for (int kind = 0; kind < kSubsystemKinds; ++kind) {
    SubsystemState* to = live->states[kind];
    const SubsystemState* edited = from.states[kind];
    // Settings are carried over only where both sides have a state; none is created or removed
    // here. The live session, buffer and owner are not among the fields copied.
    if (to == nullptr || edited == nullptr) continue;
    to->blockSize = edited->blockSize;
    to->numberOfFrames = edited->numberOfFrames;
    to->timeBaseId = edited->timeBaseId;
    to->rate = edited->rate;
    to->useHardwareClock = edited->useHardwareClock;
    to->timeout = edited->timeout;
    to->scanClockSource = edited->scanClockSource;
    to->sampleClockSource = edited->sampleClockSource;
    to->startTriggerSource = edited->startTriggerSource;
    to->stopTriggerSource = edited->stopTriggerSource;
  }
  return true;
}

}  // namespace oxadl
