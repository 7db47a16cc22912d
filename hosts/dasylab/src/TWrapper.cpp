/*
 * Moves the host's positions through the sample rings one block at a time and replaces ring memory
 * on request. The block size is the one latched for the running measurement, or else the
 * structure's, and it must be nonzero and fit the ring before a position moves. Ring sizes change
 * only while nothing runs, because replacing a ring frees its memory first.
 */
#include "TWrapper.h"

namespace dlcorvane {

namespace drv = dlab::drv;

drv::DriverStructView TWrapper::View() const { return drv::DriverStructView(structure_); }

drv::DriverStructView TWrapper::RequireStructure() const {
  if (structure_ == nullptr) throw EDrvErrDeviceNotInit();
  return View();
}

void TWrapper::WriteError(std::int32_t code) {
  if (structure_ != nullptr) View().Put<std::int32_t>(drv::kErrorCode, code);
}

// During a run the structure is not read at all, so a host that edits it then does not change the
// step.
std::uint32_t TWrapper::InputBlock() const {
  if (Running()) return runInputBlock_;
  return RequireStructure().Get<std::uint32_t>(drv::kInputBlock);
}

std::uint32_t TWrapper::AnalogOutputBlock() const {
  if (Running()) return runAnalogOutputBlock_;
  return RequireStructure().Get<std::uint32_t>(drv::kAoBlock);
}

void TWrapper::StepInputRead() {
  TWrapperRing& ring = InputRing();
  const std::uint32_t block = InputBlock();
  if (block == 0 || block > ring.Size()) throw EDrvErrBufSizeToBig();
  ring.AdvanceRead(block);
}

std::uint16_t* TWrapper::InputReadAddress() const {
  const TWrapperRing& ring = rings_[0];
  return ring.Exists() ? ring.Samples() + ring.ReadPosition() : nullptr;
}

void TWrapper::StepAnalogOutputWrite() {
  TWrapperRing& ring = AnalogOutputRing();
  const std::uint32_t block = AnalogOutputBlock();
  if (block == 0 || block > ring.Size()) throw EDrvErrBufSizeToBig();
  ring.AdvanceWrite(block);
  // Taken after the step, so the count includes the new block: 1024 waiting samples and a block of
  // 512 give 1536.
  ring.SetCount(ring.Fill());
}

void TWrapper::Reallocate(TWrapperRing& ring, std::uint32_t size) {
  if (Running()) throw EDrvErrMeasRun();
  ring.Reallocate(size);
}

std::int32_t TWrapper::SetAnalogOutputBufferMode(std::int32_t mode, std::uint32_t size, std::int32_t) {
  Reallocate(AnalogOutputRing(), size);
  aoBufferMode_ = (mode & 0xFF) != 0;
  return 1;
}

std::int32_t TWrapper::SetCounterOutputBufferMode(std::int32_t, std::uint32_t size, std::int32_t) {
  Reallocate(CounterOutputRing(), size);
  return 1;
}

std::int32_t TWrapper::SetDigitalOutputBufferMode(std::int32_t, std::uint32_t size, std::int32_t) {
  Reallocate(DigitalOutputRing(), size);
  return 1;
}

std::int32_t TWrapper::SetInputBufferSize(std::uint32_t size) {
  Reallocate(InputRing(), size);
  // Reached only when the allocation succeeded; a failed one throws and leaves the structure's old
  // size standing.
  if (structure_ != nullptr) View().Put<std::uint32_t>(drv::kInputRingSize, size);
  return 1;
}

}  // namespace dlcorvane
