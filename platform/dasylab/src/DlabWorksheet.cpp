// The worksheet: modules with the memory the host keeps for them, wires, block queues and runs.
#include "dasylab/DlabWorksheet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "dasylab/DlabHost.h"

namespace dlab {

namespace {
// A released block may feed at most this many blocks into an input that nobody drains.
constexpr std::size_t kMaxQueuedBlocks = 1024;
}  // namespace

// A data block as a module sees it, together with the memory its `samples` pointer leads to. The
// storage must not be resized or the Block copied, or that pointer would lead elsewhere; owners
// therefore pass it on by unique_ptr.
struct Worksheet::Block {
  DlabDataBlock block{};
  std::vector<float> storage;

  // At least one sample of storage, so that even an empty block has a valid pointer.
  explicit Block(std::size_t capacity) : storage(std::max<std::size_t>(capacity, 1)) { Describe(); }
  // As new: zeroed, with nothing a module wrote into it before.
  void Clear() {
    std::fill(storage.begin(), storage.end(), 0.0f);
    Describe();
  }
  // Rebuilds every field, as a module may have overwritten the pointer or the capacity too. The
  // capacity has 16 bits: 70000 samples of storage are described as 65535.
  void Describe() {
    block = DlabDataBlock{};
    block.capacity = static_cast<std::uint16_t>(std::min<std::size_t>(storage.size(), 0xFFFF));
    block.samples = storage.data();
  }
};

// What the host keeps for one module. `record` is the part handed to the extension, and its
// address is the module's identity in each public call. It points into the vectors and channels
// beside it, so a Module must stay where it was made.
struct Worksheet::Module {
  DlabModule record{};
  std::string label;
  const ModuleClass* cls = nullptr;
  std::vector<std::uint8_t> parameterBlock;
  std::vector<std::uint8_t> moduleState;
  std::array<std::vector<std::uint8_t>, kDlabMaxChannels> channelStates;
  std::array<DlabChannel, kDlabMaxChannels> channels{};
  // Outputs: the block a channel holds until it releases it. Inputs: blocks waiting, the front
  // one taken by GetInputBlock until released.
  std::array<std::unique_ptr<Block>, kDlabMaxChannels> held;
  // Outputs: the block released last, given out again (cleared) so that a run allocates nothing
  // per block.
  std::array<std::unique_ptr<Block>, kDlabMaxChannels> spare;
  std::array<std::deque<std::unique_ptr<Block>>, kDlabMaxChannels> queued;
  std::array<bool, kDlabMaxChannels> inputTaken{};
  // A plain pointer to the receiver, so Drop has to erase the wires into a module before freeing
  // it.
  struct Wire {
    Module* to;
    std::uint32_t input;
  };
  std::array<std::vector<Wire>, kDlabMaxChannels> wires;
};

Worksheet::Worksheet(Host& host) : host_(host) {}
Worksheet::~Worksheet() = default;

// Turns the pointer callers hold into the host's own entry. It is only compared, not read, so null
// or an unknown pointer simply gives nullptr.
Worksheet::Module* Worksheet::Entry(const DlabModule* module) const {
  for (const auto& m : modules_)
    if (&m->record == module) return m.get();
  return nullptr;
}

bool Worksheet::Contains(const DlabModule* module) const { return Entry(module) != nullptr; }

Worksheet::Module* Worksheet::Make(const ModuleClass& cls, const std::string& label, std::uint32_t inputs,
                                   std::uint32_t outputs) {
  // The per-channel arrays have kDlabMaxChannels places, hence the limit. A label must be new
  // because Find returns the first match.
  if (inputs > kDlabMaxChannels || outputs > kDlabMaxChannels || label.empty() || Find(label) != nullptr)
    return nullptr;
  auto m = std::make_unique<Module>();
  m->label = label;
  m->cls = &cls;
  m->parameterBlock.assign(cls.parameterBlockSize, 0);
  m->moduleState.assign(cls.moduleStateSize, 0);
  DlabModule& r = m->record;
  r.window = host_.MainWindow();
  r.active = TRUE;
  // The record's name is cut to its field if need be; lookups use the full label kept beside it.
  std::snprintf(r.name, sizeof r.name, "%s", label.c_str());
  std::snprintf(r.description, sizeof r.description, "%s", cls.longName.c_str());
  r.numberOfInputs = inputs;
  r.numberOfOutputs = outputs;
  // A class that asks for no memory gets null here, since data() of an empty vector has no defined
  // value to rely on.
  r.parameterBlock = m->parameterBlock.empty() ? nullptr : m->parameterBlock.data();
  r.moduleState = m->moduleState.empty() ? nullptr : m->moduleState.data();
  // Set up for every possible channel and not just those in use, so that Resize can raise the
  // counts without allocating.
  for (std::size_t i = 0; i < kDlabMaxChannels; ++i) {
    m->channelStates[i].assign(cls.channelStateSize, 0);
    r.channelStates[i] = m->channelStates[i].empty() ? nullptr : m->channelStates[i].data();
    r.channels[i] = &m->channels[i];
  }
  // Listed before the caller sends the first message, because Send finds modules only through this
  // list.
  modules_.push_back(std::move(m));
  return modules_.back().get();
}

DlabModule* Worksheet::Create(const std::string& className, const std::string& label, std::uint32_t inputs,
                              std::uint32_t outputs) {
  const ModuleClass* cls = host_.FindClass(className);
  Module* m = cls != nullptr ? Make(*cls, label, inputs, outputs) : nullptr;
  if (m == nullptr) return nullptr;
  // The module may refuse by answering 0, and is then dropped without the message Remove would
  // send. A class without a message callback also counts as refusing.
  if (Send(&m->record, 101) == 0) {
    Drop(m);
    return nullptr;
  }
  return &m->record;
}

DlabModule* Worksheet::Load(const std::string& className, const std::string& label,
                            const std::vector<std::uint8_t>& block, std::uint32_t inputs, std::uint32_t outputs) {
  const ModuleClass* cls = host_.FindClass(className);
  Module* m = cls != nullptr ? Make(*cls, label, inputs, outputs) : nullptr;
  if (m == nullptr) return nullptr;
  // Copied before the message, so the module finds its settings in place. Saved blocks may differ
  // in size: 40 bytes into a block of 64 leave the last 24 zero, and a longer one is cut.
  std::copy_n(block.begin(), std::min(block.size(), m->parameterBlock.size()), m->parameterBlock.begin());
  if (Send(&m->record, 105) == 0) {
    Drop(m);
    return nullptr;
  }
  return &m->record;
}

// A copy of the parameter block as it stands; the module is not told beforehand. An unknown module
// gives an empty vector.
std::vector<std::uint8_t> Worksheet::Save(const DlabModule* module) const {
  const Module* m = Entry(module);
  return m != nullptr ? m->parameterBlock : std::vector<std::uint8_t>{};
}

// Callers pass a module that is in the list, as the erase relies on finding it. Its blocks and
// queues go with it.
void Worksheet::Drop(Module* module) {
  for (auto& m : modules_)
    for (auto& wires : m->wires)
      wires.erase(std::remove_if(wires.begin(), wires.end(), [&](const Module::Wire& w) { return w.to == module; }),
                  wires.end());
  modules_.erase(std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == module; }));
}

bool Worksheet::Remove(DlabModule* module) {
  Module* m = Entry(module);
  if (m == nullptr) return false;
  // Sent while the module is still listed and wired, so it can still be reached by Send and by its
  // own calls to the host.
  Send(module, 102);
  Drop(m);
  return true;
}

void Worksheet::RemoveAll() {
  // Stopping first lets the modules hear of the stop while all of them still exist. They are then
  // removed newest first.
  if (running_) Stop();
  while (!modules_.empty()) Remove(&modules_.back()->record);
}

bool Worksheet::Connect(DlabModule* from, std::uint32_t output, DlabModule* to, std::uint32_t input) {
  Module* a = Entry(from);
  Module* b = Entry(to);
  if (a == nullptr || b == nullptr || output >= a->record.numberOfOutputs || input >= b->record.numberOfInputs)
    return false;
  // An output may have several wires. Equal ones are not merged, so connecting the same pair twice
  // delivers each block twice.
  a->wires[output].push_back({b, input});
  return true;
}

bool Worksheet::Feed(DlabModule* module, std::uint32_t input, const std::vector<float>& samples, double startTime,
                     double sampleDistance) {
  Module* m = Entry(module);
  // The count is stored in 16 bits, so more than 65535 samples are refused, not cut short. The
  // queue limit bounds memory when a module does not read its input.
  if (m == nullptr || input >= m->record.numberOfInputs || samples.size() > 0xFFFF ||
      m->queued[input].size() >= kMaxQueuedBlocks)
    return false;
  // The samples are copied, so each wired input has a block of its own that can be changed and
  // freed without touching the others.
  auto block = std::make_unique<Block>(samples.size());
  std::copy(samples.begin(), samples.end(), block->storage.begin());
  block->block.numberOfSamples = static_cast<std::uint16_t>(samples.size());
  block->block.startTime = startTime;
  block->block.sampleDistance = sampleDistance;
  m->queued[input].push_back(std::move(block));
  return true;
}

// Delivers a message with the module set as the host's current one. The previous one is restored
// afterwards because a callback may lead to another Send, and the outer module must then be
// current again. An unknown module or a class without a callback answers 0, which Create, Load and
// Start take as a refusal.
std::intptr_t Worksheet::Send(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t p2) {
  Module* m = Entry(module);
  if (m == nullptr || m->cls->messageCallback == nullptr) return 0;
  DlabModule*& current = host_.CurrentModule();
  DlabModule* previous = current;
  current = module;
  const std::intptr_t answer = m->cls->messageCallback(module, message, p1, p2);
  current = previous;
  return answer;
}

bool Worksheet::Start() {
  if (running_) return false;
  const BOOL running = TRUE;
  // The variable and running_ are set before any module is told, so a module sees a running
  // experiment, and can get output blocks, while it handles the start.
  host_.WriteLinked("bExperimentIsRunning", &running, sizeof running);
  running_ = true;
  for (const auto& entry : host_.TimeBases()) host_.FindTimeBase(entry.first)->time = 0.0;
  for (auto& m : modules_) {
    // Blocks left from the last run are thrown away; the spare ones stay, since they are cleared
    // before being given out.
    for (std::size_t i = 0; i < kDlabMaxChannels; ++i) {
      m->held[i].reset();
      m->queued[i].clear();
      m->inputTaken[i] = false;
    }
  }
  bool ok = true;
  // The first refusal ends the round, so later modules are not asked. Message 201 goes out for
  // each output only after all modules accepted 106, and 128 only after that.
  for (auto& m : modules_) ok = ok && Send(&m->record, 106) != 0;
  for (auto& m : modules_)
    for (std::uint32_t i = 0; ok && i < m->record.numberOfOutputs; ++i) Send(&m->record, 201, i);
  for (auto& m : modules_) ok = ok && Send(&m->record, 128) != 0;
  // Stop sends 107 to every module, including those the refusal kept from being started.
  if (!ok) Stop();
  return ok;
}

// Moves the host's time bases on and calls each module once in order of creation. A base of 512
// samples at 0.001 s advances by 0.512 s per cycle. A block released to a later module can be read
// in the same cycle, one released to an earlier module only in the next.
bool Worksheet::Cycle() {
  if (!running_) return false;
  // The host's own time bases stand, during a cycle, at the end of the blocks it makes, so a
  // block completed in the cycle is due in it.
  for (const auto& [id, base] : host_.TimeBases())
    if (base.ownedByHost) host_.FindTimeBase(id)->time += base.record.blockSize * base.record.sampleDistance;
  bool ok = true;
  // A run stopped from inside a module's call calls no further module.
  for (std::size_t at = 0; running_ && at < modules_.size(); ++at) {
    // Fetched by index, with the size read anew each time, so the loop stays valid if a callback
    // adds a module.
    Module* m = modules_[at].get();
    if (m->cls->dataCallback == nullptr) continue;
    DlabModule*& current = host_.CurrentModule();
    current = &m->record;
    const BOOL answer = m->cls->dataCallback(&m->record);
    current = nullptr;
    // A 0 from an inactive module is no failure. The flag is read after the call, so a module that
    // switched itself off in it is excused too.
    if (answer == 0 && m->record.active != 0) ok = false;
  }
  return ok;
}

void Worksheet::Stop() {
  if (!running_) return;
  // Sent while running_ is still true, so a module can still release its last block while handling
  // the stop.
  for (auto& m : modules_) Send(&m->record, 107);
  running_ = false;
  const BOOL running = FALSE;
  host_.WriteLinked("bExperimentIsRunning", &running, sizeof running);
}

DlabModule* Worksheet::Find(const std::string& label) const {
  for (const auto& m : modules_)
    if (m->label == label) return &m->record;
  return nullptr;
}

std::string Worksheet::LabelOf(const DlabModule* module) const {
  const Module* m = Entry(module);
  return m != nullptr ? m->label : std::string();
}

// In order of creation, which the window relies on to match list rows to modules.
std::vector<DlabModule*> Worksheet::Modules() const {
  std::vector<DlabModule*> out;
  for (const auto& m : modules_) out.push_back(&m->record);
  return out;
}

// Includes a block that has been taken but not yet released, since that stays at the front of the
// queue.
std::size_t Worksheet::Queued(const DlabModule* module, std::uint32_t input) const {
  const Module* m = Entry(module);
  return m != nullptr && input < kDlabMaxChannels ? m->queued[input].size() : 0;
}

// Finds the output by its channel's address and returns the same block on each call until it is
// released, so a module can fill it over several cycles.
DlabDataBlock* Worksheet::OutputBlock(DlabChannel* channel) {
  for (auto& m : modules_)
    for (std::size_t i = 0; i < m->record.numberOfOutputs; ++i)
      if (&m->channels[i] == channel) {
        if (!running_) return nullptr;
        if (!m->held[i]) {
          // The channel's own size comes first, then the global block size, then 512. The result
          // is held within 1 to 65535: a channel set to 0 with a global size of 70000 gets 65535.
          std::uint32_t capacity = channel->scansPerBlock;
          if (capacity == 0) capacity = host_.GetLinked<std::uint32_t>("uiGlobalBlockSize").value_or(512);
          if (capacity == 0) capacity = 512;
          capacity = std::max<std::uint32_t>(std::min<std::uint32_t>(capacity, 0xFFFF), 1);
          // Reused only at exactly the same size, so a changed block size takes effect with the
          // next block.
          if (m->spare[i] && m->spare[i]->storage.size() == capacity) {
            m->held[i] = std::move(m->spare[i]);
            m->held[i]->Clear();
          } else {
            m->held[i] = std::make_unique<Block>(capacity);
          }
        }
        return &m->held[i]->block;
      }
  return nullptr;
}

bool Worksheet::ReleaseOutput(DlabChannel* channel) {
  for (auto& m : modules_)
    for (std::size_t i = 0; i < m->record.numberOfOutputs; ++i)
      if (&m->channels[i] == channel) {
        if (!m->held[i]) return false;
        std::unique_ptr<Block>& block = m->spare[i];
        // From here the output holds nothing, so the next OutputBlock gives a fresh block, and a
        // second release without one returns false. The samples stay readable in the spare block
        // for the copy below.
        block = std::move(m->held[i]);
        // The module wrote numberOfSamples, so it is limited to the memory there is: 600 claimed
        // in a block of 512 counts as 512.
        const std::size_t n = std::min<std::size_t>(block->block.numberOfSamples, block->storage.size());
        // Nobody would see a copy of a block that is neither wired nor recorded.
        if (m->wires[i].empty() && !Recordable(n)) {
          // Still a successful release; the block only adds to the count of those not recorded.
          ++unrecorded_;
          return true;
        }
        ReleasedBlock out{m->label, static_cast<std::uint32_t>(i), block->block.startTime,
                          block->block.sampleDistance, {block->storage.begin(), block->storage.begin() +
                                                                                    static_cast<std::ptrdiff_t>(n)}};
        // An input whose queue is full misses this block; the other wires and the record still get
        // it.
        for (const Module::Wire& w : m->wires[i])
          Feed(&w.to->record, w.input, out.samples, out.startTime, out.sampleDistance);
        // Last, because the move takes away the samples the wires were fed from.
        Record(std::move(out));
        return true;
      }
  return false;
}

bool Worksheet::Recordable(std::size_t samples) const {
  // Written as a subtraction so that a large `samples` cannot overflow a sum. It does not go below
  // zero, because Record adds only what has passed this test.
  return released_.size() < kMaxRecordedBlocks && samples <= kMaxRecordedSamples - recordedSamples_;
}

void Worksheet::Record(ReleasedBlock block) {
  if (Recordable(block.samples.size())) {
    recordedSamples_ += block.samples.size();
    released_.push_back(std::move(block));
  } else {
    ++unrecorded_;
  }
}

DlabDataBlock* Worksheet::InputBlock(DlabModule* module, std::uint32_t input) {
  Module* m = Entry(module);
  if (m == nullptr || !running_ || input >= m->record.numberOfInputs || m->queued[input].empty()) return nullptr;
  // Only marks the front block as taken; it stays queued, so asking again before the release gives
  // the same block.
  m->inputTaken[input] = true;
  return &m->queued[input].front()->block;
}

bool Worksheet::ReleaseInput(DlabModule* module, std::uint32_t input) {
  Module* m = Entry(module);
  if (m == nullptr || input >= m->record.numberOfInputs || !m->inputTaken[input] || m->queued[input].empty())
    return false;
  // Frees the block, so the pointer InputBlock gave is dead from here on.
  m->queued[input].pop_front();
  m->inputTaken[input] = false;
  return true;
}

// Refused during a run. Memory for all channels already exists, so only the counts and the wires
// change; raising a count leaves the wires alone.
bool Worksheet::Resize(DlabModule* module, std::uint32_t inputs, std::uint32_t outputs) {
  Module* m = Entry(module);
  if (m == nullptr || running_ || inputs > kDlabMaxChannels || outputs > kDlabMaxChannels) return false;
  m->record.numberOfInputs = inputs;
  m->record.numberOfOutputs = outputs;
  // Going from four outputs to two clears the wires of outputs 2 and 3. The loop after it does the
  // same for wires that other modules, or this one, have into inputs that are gone.
  for (std::size_t i = outputs; i < kDlabMaxChannels; ++i) m->wires[i].clear();
  for (auto& other : modules_)
    for (auto& wires : other->wires)
      wires.erase(std::remove_if(wires.begin(), wires.end(),
                                 [&](const Module::Wire& w) { return w.to == m && w.input >= inputs; }),
                  wires.end());
  return true;
}

}  // namespace dlab
