// Parser of resource strings such as "simu://dev0/ai0,2,4:7" or "ntvn://192.168.100.2/dev1/ai0:3".
// Internal to the core; clients use COxaResourceParser. A parse that fails may leave members it
// had already set; callers read the values only after a successful parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace OxaDaq {

class CResourceParser {
 public:
  // No device has more channels than this; a longer list (a range of millions, say) is refused
  // instead of being expanded into memory.
  static constexpr std::size_t kMaxChannels = 65536;

  CResourceParser();
  virtual ~CResourceParser();

  // "driver://[host/]devN": anything after the device segment is ignored.
  [[nodiscard]] bool ParseDeviceResource(std::string resource);
  // "driver://[host/]devN/kkLIST" with kk one of ai ao di do ci co.
  [[nodiscard]] bool ParseChannelResource(std::string resource);

  int GetDeviceNumber() const { return m_deviceNumber; }
  bool IsLocalHost() const { return m_localHost; }
  std::uint32_t GetHostAddress() const { return m_hostAddress; }
  std::string GetHostName() const { return m_hostName; }
  std::string GetDriverName() const { return m_driverName; }
  int GetSubsystem() const { return m_subsystem; }
  void GetChannelList(std::list<int>& channels) const { channels = m_channels; }

 private:
  // Sets driver, host and device; `deviceEnd` is the "/" after the device segment, or npos.
  [[nodiscard]] bool ParseHostAndDevice(const std::string& text, bool channelForm,
                                        std::size_t& deviceEnd);

  int m_deviceNumber = 1;
  bool m_localHost = true;
  std::uint32_t m_hostAddress;  // network byte order, as inet_addr gives it
  std::string m_hostName;
  std::string m_driverName = "Simu";
  int m_subsystem = 0;  // 0 AI, 1 AO, 2 DI, 3 DO, 4 CI, 5 CO
  std::list<int> m_channels;
};

}  // namespace OxaDaq
