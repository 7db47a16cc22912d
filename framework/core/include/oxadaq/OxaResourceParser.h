// Splits a resource string into driver, host, device, subsystem and channel list. Texts are
// matched without regard to case and the parts are given back in lower case.
//   channel resource: "simu://dev0/ai0,2,4:7", "ntvn://192.168.100.2/dev1/di0"
//   device resource:  "simu://dev0", "ntvn://192.168.100.2/dev1"
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaObject.h>

namespace OxaDaq {

class CResourceParser;

class OXADAQ_API COxaResourceParser : public COxaObject {
 public:
  // Reads the text as a channel resource, else as a device resource; throws COxaException
  // OXADAQ_ERR_BAD_RESOURCE when it is neither, or a channel resource whose list is malformed.
  explicit COxaResourceParser(std::string resource);
  ~COxaResourceParser() override;
  COxaResourceParser(const COxaResourceParser&) = delete;
  COxaResourceParser& operator=(const COxaResourceParser&) = delete;

  // The driver name and host are parts of the text given (or "127.0.0.1"), never longer than it.
  std::string GetDriverName() const;
  std::string GetHostName() const;
  int GetDeviceNumber() const;
  int GetSubsystem() const;  // 0 ai, 1 ao, 2 di, 3 do, 4 ci, 5 co; 0 for a device resource
  std::list<int> GetChannelList() const;  // empty for a device resource
  std::uint32_t GetHostAddress() const;   // IPv4, network byte order

 private:
  std::unique_ptr<CResourceParser> m_parser;
};

}  // namespace OxaDaq
