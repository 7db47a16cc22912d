// The definitions behind OXADAQ_DECLARE_RAW_FRONT_END: every form forwards to the stream's raw
// transfer, with the front end's listener for the asynchronous ones.
#pragma once

#include <cstdlib>
#include <memory>

#include <oxadaq/OxaReaders.h>

namespace OxaDaq {

// The raw buffer of a completed scaled transfer, released when the completion has been handled.
using CompletedRawBuffer = std::unique_ptr<void, decltype(&std::free)>;

}  // namespace OxaDaq

// Verb prefixes the method names and Transfer names the stream method behind them: with Read and
// ReadRawData, ReadSingleScan(buffer) becomes ReadRawData(1, buffer, nullptr). A single scan is
// thus a multiple one with a count of 1, and the count is passed on untested. The Async forms pass
// m_impl.get() as the listener, a pointer the front end still owns, so it must not be destroyed
// while the stream may still report to it. Constructors and destructors are defined here because
// unique_ptr needs the complete Impl type to delete it.
#define OXADAQ_DEFINE_RAW_FRONT_END(Name, Verb, Transfer)                                                       \
  Name##Impl::Name##Impl(COxaDataStream* stream) : COxaRawTransferImpl(stream) {}                               \
  Name##Impl::~Name##Impl() = default;                                                                          \
  Name::Name(COxaDataStream* stream) : m_impl(std::make_unique<Name##Impl>(stream)) {}                          \
  Name::~Name() = default;                                                                                      \
  void Name::Verb##SingleScan(uint16_t* buffer) { m_impl->GetStream()->Transfer(1, buffer, nullptr); }          \
  void Name::Verb##SingleScan(uint32_t* buffer) { m_impl->GetStream()->Transfer(1, buffer, nullptr); }          \
  void Name::Verb##MultipleScans(int32_t numberOfScans, uint16_t* buffer) {                                     \
    m_impl->GetStream()->Transfer(numberOfScans, buffer, nullptr);                                              \
  }                                                                                                             \
  void Name::Verb##MultipleScans(int32_t numberOfScans, uint32_t* buffer) {                                     \
    m_impl->GetStream()->Transfer(numberOfScans, buffer, nullptr);                                              \
  }                                                                                                             \
  void Name::Verb##SingleScanAsync(uint16_t* buffer) { m_impl->GetStream()->Transfer(1, buffer, m_impl.get()); } \
  void Name::Verb##SingleScanAsync(uint32_t* buffer) { m_impl->GetStream()->Transfer(1, buffer, m_impl.get()); } \
  void Name::Verb##MultipleScansAsync(int32_t numberOfScans, uint16_t* buffer) {                                \
    m_impl->GetStream()->Transfer(numberOfScans, buffer, m_impl.get());                                         \
  }                                                                                                             \
  void Name::Verb##MultipleScansAsync(int32_t numberOfScans, uint32_t* buffer) {                                \
    m_impl->GetStream()->Transfer(numberOfScans, buffer, m_impl.get());                                         \
  }                                                                                                             \
  void Name::AddEventListener(IOxaEventListener* listener) { m_impl->SetClientListener(listener); }
