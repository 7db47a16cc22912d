#include "Containers.h"

#include "HostServices.h"
#include "VeeErrors.h"

namespace hpcorvane {
namespace {

void* Allocate(std::size_t bytes) {
  void* memory = Services().mallocMem(bytes);
  if (!memory) throw VeeError{kFirstHostError + static_cast<std::int32_t>(Err::Memory)};
  return memory;
}

VeeContainer* NewContainer(std::uint16_t type, std::uint16_t dims, std::size_t values) {
  auto* c = static_cast<VeeContainer*>(Allocate(sizeof(VeeContainer)));
  *c = VeeContainer{};
  c->type = type;
  c->dimensions = dims;
  try {
    c->sizes = static_cast<std::int32_t*>(Allocate(sizeof(std::int32_t) * dims));
    c->data = Allocate(sizeof(double) * (values ? values : 1));
  } catch (...) {
    FreeContainer(c);
    throw;
  }
  return c;
}

}  // namespace

VeeContainer* NewRealArray(std::int32_t first, std::int32_t second) {
  const std::uint16_t dims = second ? 2 : 1;
  VeeContainer* c = NewContainer(kVeeReal, dims, std::size_t(first) * (second ? std::size_t(second) : 1));
  c->sizes[0] = first;
  if (second) c->sizes[1] = second;
  return c;
}

VeeContainer* NewWaveform(std::int32_t points, double start, double end) {
  VeeContainer* c = NewContainer(kVeeWaveform, 1, std::size_t(points));
  c->sizes[0] = points;
  c->waveform = 1;
  try {
    c->mapping = static_cast<VeeTimeMapping*>(Allocate(sizeof(VeeTimeMapping)));
  } catch (...) {
    FreeContainer(c);
    throw;
  }
  *c->mapping = VeeTimeMapping{start, end, 1};
  return c;
}

void FreeContainer(VeeContainer* c) {
  if (!c) return;
  const auto& s = Services();
  if (c->sizes) s.freeMem(c->sizes);
  if (c->mapping) s.freeMem(c->mapping);
  if (c->data) s.freeMem(c->data);
  s.freeMem(c);
}

double* RealData(VeeContainer* c) { return static_cast<double*>(c->data); }

std::int64_t ElementCount(const VeeContainer* c) {
  if (!c || !c->sizes || c->dimensions < 1 || c->dimensions > 2) return 0;
  std::int64_t n = 1;
  for (int d = 0; d < c->dimensions; ++d) {
    if (c->sizes[d] < 0) return 0;
    n *= c->sizes[d];
  }
  return n;
}

const std::int32_t* IntegerArray(const VeeContainer* c, std::int64_t& count) {
  if (!c || c->type != kVeeInteger) Raise(Err::InvalidDataType);
  count = ElementCount(c);
  if (count > 0 && !c->data) Raise(Err::InvalidDataType);
  return static_cast<const std::int32_t*>(c->data);
}

const double* RealPoints(const VeeContainer* c, std::int64_t& count) {
  if (!c || (c->type != kVeeReal && c->type != kVeeWaveform) || c->dimensions != 1) Raise(Err::OutputDataType);
  count = ElementCount(c);
  if (count > 0 && !c->data) Raise(Err::OutputDataType);
  return static_cast<const double*>(c->data);
}

}  // namespace hpcorvane
