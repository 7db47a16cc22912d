// The three counters of a framework device as engine properties of the digital-I/O object: mode,
// source, gate and ticks configure a counter, its enable property starts it in a session of its
// own (one measuring and one generating counter at a time) and stops it, and its read property
// reads the measuring counter once into its value property.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaSession.h>

#include "AdaptorKit.h"

namespace oxadaqm {

inline constexpr int kCounters = 3;

class CounterProperties {
 public:
  // `device` is the object whose properties these are, and whose lock guards the sessions.
  CounterProperties(AdaptorDevice& device, std::recursive_mutex& lock);
  ~CounterProperties();

  // Creates the 24 properties in the engine for the counters of `device`.
  HRESULT Create(const OxaDaq::COxaDevice& device);
  // What a new value of `handle` (already in its cache) does; S_OK for handles not of a counter.
  HRESULT Changed(const PropertyHandle* handle);

  HRESULT ConfigureCounter(LONG counter);
  HRESULT StopCounter(LONG counter);
  HRESULT ReadCounter(LONG counter);

  // Ends both counter sessions, the generating one first.
  void EndSessions() noexcept;

 private:
  struct Counter {
    LongProperty mode, source, gate;
    LongProperty enable, read, value;
    LongProperty tickLow{100}, tickHigh{100};
  };
  // The counter whose enable or read property `handle` is; -1 for other handles.
  int EnableOf(const PropertyHandle* handle) const;
  int ReadOf(const PropertyHandle* handle) const;
  // Stops and deletes `session` if its first channel is the counter's.
  static bool EndIfCounter(std::unique_ptr<OxaDaq::COxaSession>& session, LONG counter);

  AdaptorDevice& device_;
  std::recursive_mutex& lock_;
  std::string resource_;
  std::int32_t sampleBytes_ = 2;  // of one counter reading
  std::array<Counter, kCounters> counters_;
  std::unique_ptr<OxaDaq::COxaSession> input_;   // the measuring counter's
  std::unique_ptr<OxaDaq::COxaSession> output_;  // the generating counter's
};

}  // namespace oxadaqm
