// Flat functions with no handle: error texts, the loaded drivers, the version and the resource
// parser.
#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <string_view>

#include <oxadaq/OxaDriverRegistry.h>
#include <oxadaq/OxaResourceParser.h>

#include "OxaFlatShell.h"

using namespace OxaDaq;

namespace {

constexpr std::string_view kVersion = "1, 0, 8, 3";

// The driver name and host are never longer than the resource they came from (or "127.0.0.1"),
// so the caller's room for the resource covers them.
void CopyWhole(const std::string& text, char* buffer) {
  if (buffer != nullptr) std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" {

const char* OxaDaqTranslateError(int32_t code) {
  return COxaException::TranslateError(static_cast<_oxaError>(code));
}

int32_t OxaDaqEnumDriver(int32_t index, char* name) {
  return Flat::Guard([&] {
    std::string prefix;
    if (!GetDriverPrefix(index, prefix)) throw COxaException(OXADAQ_ERR_NO_MORE_DATA);
    if (name == nullptr) throw COxaException(OXADAQ_ERR_INVALID_PARAMETER);
    CopyWhole(prefix, name);
  });
}

int32_t OxaDaqGetVersion(char* buffer, int32_t size) {
  if (size < 1) return OXADAQ_SUCCESS;
  if (buffer == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  const std::size_t room = static_cast<std::size_t>(size);
  std::memset(buffer, 0, room);
  std::memcpy(buffer, kVersion.data(), std::min(kVersion.size(), room - 1));
  return OXADAQ_SUCCESS;
}

int32_t OxaDaqParseResource(const char* resource, char* driver, char* host, int32_t* device, int32_t* subsystem,
                            int32_t* channels, int32_t* count) {
  if (resource == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  return Flat::Guard([&] {
    // Everything is read before anything is written: a refused text leaves every output as it was.
    const COxaResourceParser parser(resource);
    const std::list<int> list = parser.GetChannelList();
    CopyWhole(parser.GetDriverName(), driver);
    CopyWhole(parser.GetHostName(), host);
    if (device != nullptr) *device = parser.GetDeviceNumber();
    if (subsystem != nullptr) *subsystem = parser.GetSubsystem();
    if (channels != nullptr && count != nullptr) {
      const std::size_t room = *count > 0 ? static_cast<std::size_t>(*count) : 0;
      std::copy_n(list.begin(), std::min(room, list.size()), channels);
    }
    if (count != nullptr) *count = static_cast<int32_t>(list.size());
  });
}

}  // extern "C"
