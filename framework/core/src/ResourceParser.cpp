#include "ResourceParser.h"

#include <arpa/inet.h>

#include <climits>
#include <string_view>

namespace OxaDaq {

namespace {

constexpr const char* kLocalHostText = "127.0.0.1";
constexpr std::string_view kDevicePrefix = "dev";
constexpr std::string_view kSubsystemNames[] = {"ai", "ao", "di", "do", "ci", "co"};

// Resource texts are matched without regard to case. ASCII only: bytes above 127 stay as they are
// whatever the locale.
std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class NumberRead { Read, NoDigits, Overflow };

// Leading blanks, an optional sign, decimal digits; stops at the first other character, which is
// left at `pos`. A value outside int is an overflow, never a wrapped or clamped number.
NumberRead ReadInt(std::string_view text, std::size_t& pos, int& value) {
  std::size_t i = pos;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > -static_cast<std::int64_t>(INT_MIN)) return NumberRead::Overflow;
  }
  if (i == firstDigit) return NumberRead::NoDigits;
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) return NumberRead::Overflow;
  value = static_cast<int>(signedValue);
  pos = i;
  return NumberRead::Read;
}

// One item of a channel list, read as atoi reads it: blanks, a sign and digits, the rest of the
// item ignored ("3x" is 3), no digits at all 0. Only a number beyond int is refused.
[[nodiscard]] bool ReadChannelNumber(std::string_view item, int& value) {
  std::size_t pos = 0;
  switch (ReadInt(item, pos, value)) {
    case NumberRead::Read:
      return true;
    case NumberRead::NoDigits:
      value = 0;
      return true;
    case NumberRead::Overflow:
      break;
  }
  return false;
}

// Items separated by ","; "a:b" is every channel from the smaller end to the larger. After b the
// list goes on past whatever ended it, so "0:3:5" is 0 1 2 3 5.
[[nodiscard]] bool ParseChannelList(std::string_view list, std::list<int>& channels) {
  constexpr std::string_view kSeparators = ",:";
  std::size_t count = 0;
  auto append = [&](int a, int b) {
    const std::int64_t low = a < b ? a : b;
    const std::int64_t high = a < b ? b : a;
    const auto n = static_cast<std::uint64_t>(high - low) + 1;
    if (n > CResourceParser::kMaxChannels - count) return false;
    count += static_cast<std::size_t>(n);
    for (std::int64_t c = low; c <= high; ++c) channels.push_back(static_cast<int>(c));
    return true;
  };

  std::size_t pos = 0;
  for (;;) {
    const std::size_t sep = list.find_first_of(kSeparators, pos);
    if (sep == std::string_view::npos) {
      if (pos >= list.size()) return true;  // nothing after a trailing ","
      int channel = 0;
      return ReadChannelNumber(list.substr(pos), channel) && append(channel, channel);
    }
    int first = 0;
    if (!ReadChannelNumber(list.substr(pos, sep - pos), first)) return false;
    if (list[sep] == ',') {
      if (!append(first, first)) return false;
      pos = sep + 1;
      continue;
    }
    const std::size_t end = list.find_first_of(kSeparators, sep + 1);
    const std::string_view secondText =
        end == std::string_view::npos ? list.substr(sep + 1) : list.substr(sep + 1, end - sep - 1);
    int second = 0;
    if (!ReadChannelNumber(secondText, second) || !append(first, second)) return false;
    if (end == std::string_view::npos) return true;
    pos = end + 1;
  }
}

}  // namespace

CResourceParser::CResourceParser()
    : m_hostAddress(inet_addr(kLocalHostText)), m_hostName(kLocalHostText) {}

CResourceParser::~CResourceParser() = default;

// Driver, optional host and device segment, shared by both forms. The channel form is stricter:
// it needs a "/" after the device segment and never accepts an empty first segment.
bool CResourceParser::ParseHostAndDevice(const std::string& text, bool channelForm,
                                         std::size_t& deviceEnd) {
  const std::string_view view = text;
  const std::size_t separator = view.find("://");
  if (separator == std::string_view::npos) return false;
  m_driverName = text.substr(0, separator);

  const std::size_t start = separator + 3;
  const std::size_t slash = view.find('/', start);
  if (channelForm && slash == std::string_view::npos) return false;
  const std::string_view first =
      slash == std::string_view::npos ? view.substr(start) : view.substr(start, slash - start);

  std::size_t deviceStart = start;
  if (first.empty()) {
    if (channelForm) return false;
    // "simu://" names the driver's default device.
    deviceEnd = std::string_view::npos;
    return true;
  }
  if (first.starts_with(kDevicePrefix)) {
    m_hostName = kLocalHostText;
    m_localHost = true;
  } else {
    if (slash == std::string_view::npos) return false;
    m_hostName = std::string(first);
    m_localHost = false;
    deviceStart = slash + 1;
  }
  m_hostAddress = inet_addr(m_hostName.c_str());

  deviceEnd = view.find('/', deviceStart);
  if (channelForm && deviceEnd == std::string_view::npos) return false;
  const std::string_view device = deviceEnd == std::string_view::npos
                                      ? view.substr(deviceStart)
                                      : view.substr(deviceStart, deviceEnd - deviceStart);
  if (!device.starts_with(kDevicePrefix)) return false;

  // Read like a formatted stream read: no number ("devx") keeps the previous one.
  std::size_t pos = 0;
  int number = 0;
  switch (ReadInt(device.substr(kDevicePrefix.size()), pos, number)) {
    case NumberRead::Read:
      m_deviceNumber = number;
      break;
    case NumberRead::NoDigits:
      break;
    case NumberRead::Overflow:
      return false;
  }
  return true;
}

bool CResourceParser::ParseDeviceResource(std::string resource) {
  const std::string text = Lowered(std::move(resource));
  std::size_t deviceEnd = std::string::npos;
  return ParseHostAndDevice(text, false, deviceEnd);
}

bool CResourceParser::ParseChannelResource(std::string resource) {
  const std::string text = Lowered(std::move(resource));
  std::size_t deviceEnd = std::string::npos;
  if (!ParseHostAndDevice(text, true, deviceEnd)) return false;

  const std::string_view rest = std::string_view(text).substr(deviceEnd + 1);
  int kind = 0;
  for (; kind < static_cast<int>(std::size(kSubsystemNames)); ++kind) {
    if (rest.starts_with(kSubsystemNames[kind])) break;
  }
  if (kind == static_cast<int>(std::size(kSubsystemNames))) return false;

  std::list<int> channels;
  if (!ParseChannelList(rest.substr(2), channels)) return false;
  m_subsystem = kind;
  m_channels = std::move(channels);
  return true;
}

}  // namespace OxaDaq
