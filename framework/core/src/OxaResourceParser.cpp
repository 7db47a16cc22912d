/*
 * Splits a resource string into driver, host, device, subsystem and channels by trying the channel
 * form first and the device form second. A string that fits neither makes the constructor throw,
 * so the getters only ever read a parsed resource.
 */
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaResourceParser.h>

#include "ResourceParser.h"

namespace OxaDaq {

COxaResourceParser::COxaResourceParser(std::string resource)
    : m_parser(std::make_unique<CResourceParser>()) {
  // The text is not moved here because the device attempt below still needs it.
  if (m_parser->ParseChannelResource(resource)) return;
  // The device form starts from what the channel attempt left.
  if (m_parser->ParseDeviceResource(std::move(resource))) return;
  throw COxaException(OXADAQ_ERR_BAD_RESOURCE);
}

COxaResourceParser::~COxaResourceParser() = default;

std::string COxaResourceParser::GetDriverName() const { return m_parser->GetDriverName(); }
std::string COxaResourceParser::GetHostName() const { return m_parser->GetHostName(); }
int COxaResourceParser::GetDeviceNumber() const { return m_parser->GetDeviceNumber(); }
int COxaResourceParser::GetSubsystem() const { return m_parser->GetSubsystem(); }
std::uint32_t COxaResourceParser::GetHostAddress() const { return m_parser->GetHostAddress(); }

std::list<int> COxaResourceParser::GetChannelList() const {
  std::list<int> channels;
  m_parser->GetChannelList(channels);
  return channels;
}

}  // namespace OxaDaq
