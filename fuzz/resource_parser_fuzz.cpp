// Any text given to the resource parser: no crash, no hang, no read out of bounds, bounded memory,
// and the two forms and the combined parser agree with each other.
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaResourceParser.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "ResourceParser.h"
#include "fuzz_support.h"

using namespace OxaDaq;
using fuzz::Check;

namespace {

// The first byte picks a start, so that the fuzzer reaches the deeper parts of the grammar
// without having to find "://dev0/ai" by chance.
constexpr std::string_view kPrefixes[] = {
    "", "simu://", "simu://dev", "simu://dev0/", "simu://dev0/ai", "ntvn://10.0.0.1/dev1/co",
};

std::string Uppered(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(kPrefixes[data[0] % std::size(kPrefixes)]);
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);

  CResourceParser device;
  const bool deviceOk = device.ParseDeviceResource(text);
  CResourceParser channel;
  const bool channelOk = channel.ParseChannelResource(text);

  std::list<int> channels;
  channel.GetChannelList(channels);
  Check(channels.size() <= CResourceParser::kMaxChannels);
  if (channelOk) {
    // Outputs are parts of the text, so fixed-size buffers sized by the text are enough.
    Check(channel.GetDriverName().size() <= text.size());
    Check(channel.GetHostName().size() <= text.size() || channel.IsLocalHost());
    Check(channel.GetSubsystem() >= 0 && channel.GetSubsystem() <= 5);

    CResourceParser upper;
    Check(upper.ParseChannelResource(Uppered(text)));
    std::list<int> upperChannels;
    upper.GetChannelList(upperChannels);
    Check(upperChannels == channels);
    Check(upper.GetDeviceNumber() == channel.GetDeviceNumber());
  } else {
    Check(channels.empty());
  }

  try {
    const COxaResourceParser combined(text);
    Check(channelOk || deviceOk);
    if (channelOk) Check(combined.GetChannelList() == channels);
  } catch (const COxaException& e) {
    Check(e.GetError() == OXADAQ_ERR_BAD_RESOURCE);
    Check(!channelOk && !deviceOk);
  }
  return 0;
}
