// A plug-in for the loader's tests, built several times under several file names, its driver
// compiled once for all of them (loader_test_plugin.h). Each copy reports the driver name it was
// built with and names its devices after its own file, so that a test sees which file gave a
// driver. Every call of a driver operation is appended to the file that LOADER_PLUGIN_LOG names,
// when set.
#include "loader_test_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <oxadaq/OxaDevice.h>
#include <oxaplugin/OxaPluginDriver.h>

using namespace OxaDaq;

namespace loader_test_plugin {

namespace {

// Serves nothing: the loader's tests only reserve subsystems.
class CLoaderSubsystem : public IOxaDaqDriverSession {
 public:
  // Every operation that would need a configured session or move data answers OXADAQ_ERR_PLUGIN,
  // so a test that goes beyond reserving gets an error, not invented samples.
  int Configure(COxaSessionImpl*) override { return OXADAQ_ERR_PLUGIN; }
  int GetCustomProperty(std::string, int, void*) override { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }
  int SetCustomProperty(std::string, int, void*) override { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }
  int Start() override { return OXADAQ_ERR_PLUGIN; }
  int Stop() override { return OXADAQ_ERR_PLUGIN; }
  int ReadSingleScan(uint32_t*) override { return OXADAQ_ERR_PLUGIN; }
  int ReadSingleScan(uint16_t*) override { return OXADAQ_ERR_PLUGIN; }
  int WriteSingleScan(uint32_t*) override { return OXADAQ_ERR_PLUGIN; }
  int WriteSingleScan(uint16_t*) override { return OXADAQ_ERR_PLUGIN; }
  int ReadMultipleScans(int32_t, uint32_t*, IOxaEventListener*) override { return OXADAQ_ERR_PLUGIN; }
  int ReadMultipleScans(int32_t, uint16_t*, IOxaEventListener*) override { return OXADAQ_ERR_PLUGIN; }
  int WriteMultipleScans(int32_t, uint32_t*, IOxaEventListener*) override { return OXADAQ_ERR_PLUGIN; }
  int WriteMultipleScans(int32_t, uint16_t*, IOxaEventListener*) override { return OXADAQ_ERR_PLUGIN; }
  int ConvertRawToScaled(const uint32_t*, double*, int32_t, int32_t) override { return OXADAQ_ERR_PLUGIN; }
  int ConvertRawToScaled(const uint16_t*, double*, int32_t, int32_t) override { return OXADAQ_ERR_PLUGIN; }
  int ConvertScaledToRaw(const double*, uint32_t*, int32_t, int32_t) override { return OXADAQ_ERR_PLUGIN; }
  int ConvertScaledToRaw(const double*, uint16_t*, int32_t, int32_t) override { return OXADAQ_ERR_PLUGIN; }
  // These two return counts, so having moved nothing is reported as 0 and not as an error code.
  int GetAvailableScans() override { return 0; }
  int GetTotalScans() override { return 0; }
  // Stays idle for good, since neither Configure nor Start ever succeeds.
  int GetState() override { return OxaDriverSessionStateIdle; }
  int CleanUp() override { return OXADAQ_ERR_INVALID_STATE; }
};

// A device with all its subsystems inside it. The constructor writes the record that the base
// class holds; copy "x.so" names its device 1 "x.so dev1".
class CLoaderDevice : public COxaDevice {
 public:
  explicit CLoaderDevice(int32_t index) {
    COxaDeviceImpl* record = GetImpl();
    record->deviceName = std::string(kTag) + " dev" + std::to_string(index);
    record->index = index;
    // Only the analog input entries are set. The other kinds keep what the base constructor gave
    // them.
    record->numberOfChannels[OxaSubsystemKindAI] = 8;
    record->resolution[OxaSubsystemKindAI] = 16;
  }
  // One session object per kind, indexed by the kind's value. They are members, so a pointer from
  // GetSubsystem is good for as long as the device exists.
  CLoaderSubsystem subsystems[OxaSubsystemKindCount];
};

// Logs each call first and then answers, either itself or through COxaPluginDriver. A logged call
// therefore tells that the driver was asked, not that it agreed.
class CLoaderDriver : public COxaPluginDriver {
 public:
  CLoaderDriver() : COxaPluginDriver(kTable, kBoardDevices) {
    for (int32_t i = 0; i < 2; ++i) devices_.push_back(std::make_unique<CLoaderDevice>(i));
  }
  // The driver is a function-local static in Driver(), so this line appears when the library is
  // unloaded or the process ends.
  ~CLoaderDriver() override { Log("~driver"); }

  // With two devices, indexes 0 and 1 give a device; -1 and 2 give null. The sign is tested before
  // the cast to size_t, which would turn -1 into a huge index. The driver keeps ownership.
  COxaDevice* GetDevice(uint32_t, int index) override {
    Log("GetDevice");
    return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[static_cast<size_t>(index)].get() : nullptr;
  }
  int GetNumberOfDevices(uint32_t) override {
    Log("GetNumberOfDevices");
    return static_cast<int>(devices_.size());
  }
  _oxaError AcquireSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession** driverSession) override {
    Log("AcquireSubsystem");
    return COxaPluginDriver::AcquireSubsystem(session, driverSession);
  }
  _oxaError ReleaseSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession* driverSession) override {
    Log("ReleaseSubsystem");
    return COxaPluginDriver::ReleaseSubsystem(session, driverSession);
  }
  const char* GetName() override {
    Log("GetName");
    return kDriverName;
  }

 protected:
  bool IsOwnDevice(const COxaDevice* device) override { return IsAmong(devices_, device); }
  // The cast is unchecked: the device must be one of devices_, and the kind must lie between 0 and
  // OxaSubsystemKindCount - 1.
  IOxaDaqDriverSession* GetSubsystem(COxaDevice* device, int kind) override {
    return &static_cast<CLoaderDevice*>(device)->subsystems[kind];
  }

 private:
  // Held through unique_ptr because the vector may move its elements as it grows, while the
  // pointers given out must stay the same.
  std::vector<std::unique_ptr<CLoaderDevice>> devices_;
};

}  // namespace

// Keeps no state between calls: the variable is read and the file opened each time, so a test can
// switch the log on or change its path while the plug-in is loaded. A failure is dropped silently
// and never changes what the driver answers.
void Log(const char* what) {
  const char* path = std::getenv("LOADER_PLUGIN_LOG");
  if (path == nullptr || path[0] == '\0') return;
  // Built whole so that it goes out in a single write, not in pieces that another writer's line
  // could split.
  const std::string line = std::string(kTag) + " " + what + "\n";
  // O_APPEND puts each write at the current end of the file, which lets several copies of the
  // plug-in share one log in call order.
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

// Later calls return the same pointer. The caller must not delete it.
IOxaDaqDriver* Driver() {
  static CLoaderDriver driver;
  return &driver;
}

}  // namespace loader_test_plugin
