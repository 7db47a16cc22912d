// A worksheet of the DASYLab host: modules of registered classes, wires from module outputs to
// module inputs, and the runs that drive them. The host calls each module's class callbacks in
// its own order:
//   new module     101 create (0: cancelled, the module is dropped)
//   from a file    105 load   (0: refused, the module is dropped)
//   run            106 start for every module, 201 for each output channel, 128 go for every
//                  module; then cycles of the data callback for every module in worksheet order
//                  (the host's own time bases first advance by one block: during a cycle they
//                  stand at the end of the blocks it makes);
//                  107 stop for every module
//   removal        102 remove
// Output blocks that a module releases are recorded and queued on the inputs wired to them; the
// released block itself is given to its channel again, cleared, so that a run's cycles allocate
// no output block (nor copy one that is neither wired nor recorded).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dasylab/DlabRecords.h"

namespace dlab {

class Host;
struct ModuleClass;

// A block released by a module's output channel, as the host recorded it.
struct ReleasedBlock {
  std::string module;
  std::uint32_t channel = 0;
  double startTime = 0.0;
  double sampleDistance = 0.0;
  std::vector<float> samples;
};

class Worksheet {
 public:
  struct Block;
  struct Module;

  explicit Worksheet(Host& host);
  ~Worksheet();
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  // A new module of a registered class with that many channels; null when the class is unknown,
  // the counts are above 16, the label is taken, or create answered 0.
  DlabModule* Create(const std::string& className, const std::string& label, std::uint32_t inputs,
                     std::uint32_t outputs);
  // A module read from a saved worksheet: its parameter block as saved (cut or zero-filled to
  // the class's size), then load. Null as for Create.
  DlabModule* Load(const std::string& className, const std::string& label, const std::vector<std::uint8_t>& block,
                   std::uint32_t inputs, std::uint32_t outputs);
  // The module's parameter block as a worksheet saves it.
  std::vector<std::uint8_t> Save(const DlabModule* module) const;
  // Sends 102 and drops the module with its wires; false for one not in the sheet.
  bool Remove(DlabModule* module);
  void RemoveAll();

  // Wires output `output` of `from` to input `input` of `to`.
  bool Connect(DlabModule* from, std::uint32_t output, DlabModule* to, std::uint32_t input);
  // Puts a block on an input, as an upstream module would have.
  bool Feed(DlabModule* module, std::uint32_t input, const std::vector<float>& samples, double startTime,
            double sampleDistance);

  // A run: Start, cycles, Stop. Start answers false when a start or go message answered 0 (the
  // run is then stopped again); Cycle false when a data callback of an active module answered 0.
  bool Start();
  bool Cycle();
  void Stop();
  bool Running() const { return running_; }

  // Sends one message to a module as the host does, with the module made current.
  std::intptr_t Send(DlabModule* module, std::uint32_t message, std::intptr_t p1 = 0, std::intptr_t p2 = 0);

  DlabModule* Find(const std::string& label) const;
  std::string LabelOf(const DlabModule* module) const;
  std::vector<DlabModule*> Modules() const;
  // The record of released blocks keeps the first of them, up to 2^16 blocks and 2^22 samples
  // together, so that a long run of large blocks (a million cycles of 65,535 samples) cannot
  // fill the memory; the later ones are only counted.
  static constexpr std::size_t kMaxRecordedBlocks = std::size_t{1} << 16;
  static constexpr std::size_t kMaxRecordedSamples = std::size_t{1} << 22;
  const std::vector<ReleasedBlock>& Released() const { return released_; }
  std::size_t Unrecorded() const { return unrecorded_; }
  // A block that came from elsewhere than a module's output (a board driver's input ring),
  // recorded within the same limits.
  void Record(ReleasedBlock block);
  // Blocks waiting on an input (not yet taken or taken and not released).
  std::size_t Queued(const DlabModule* module, std::uint32_t input) const;

  // ---- used by the host functions
  DlabDataBlock* OutputBlock(DlabChannel* channel);
  bool ReleaseOutput(DlabChannel* channel);
  DlabDataBlock* InputBlock(DlabModule* module, std::uint32_t input);
  bool ReleaseInput(DlabModule* module, std::uint32_t input);
  bool Resize(DlabModule* module, std::uint32_t inputs, std::uint32_t outputs);
  bool Contains(const DlabModule* module) const;

 private:
  Module* Entry(const DlabModule* module) const;
  Module* Make(const ModuleClass& cls, const std::string& label, std::uint32_t inputs, std::uint32_t outputs);
  void Drop(Module* module);
  // Whether a block of that many samples would still be recorded.
  bool Recordable(std::size_t samples) const;

  Host& host_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<ReleasedBlock> released_;
  std::size_t recordedSamples_ = 0;
  std::size_t unrecorded_ = 0;
  bool running_ = false;
};

}  // namespace dlab
