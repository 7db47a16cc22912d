// CorvaneStreamFile: the header the writer puts down and the open recordings of the readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hpcorvane {

inline constexpr char kStreamMarker[20] = {'C', 'o', 'r', 'v', 'a', 'n', 'e', 'x', ' ', 'D',
                                           'a', 't', 'a', ' ', 'S', 't', 'r', 'e', 'a', 'm'};
inline constexpr std::uint32_t kMaxStreamChannels = 256;
inline constexpr double kStreamValidity = 1234567.89;

#pragma pack(push, 1)
struct StreamHeaderFixed {
  char marker[20];
  std::uint32_t channels;
  std::uint32_t rate;
  std::uint16_t sign;
  std::uint16_t mask;
  std::uint32_t continuous;
};
struct StreamChannelPair {
  double offset;
  double voltsPerCode;
};
#pragma pack(pop)
static_assert(sizeof(StreamHeaderFixed) == 36 && sizeof(StreamChannelPair) == 16);

inline std::uint64_t StreamHeaderBytes(std::uint32_t channels) { return 36 + 16ull * channels; }

// A recording open for reading, named by the id that the info array carries.
struct OpenStream {
  int fd = -1;
  std::uint32_t channels = 0;
};

// The ids are never reused, so a stale array reaches nothing.
double AddOpenStream(OpenStream stream);
OpenStream* FindOpenStream(double id);
void RemoveOpenStream(double id);

}  // namespace hpcorvane
