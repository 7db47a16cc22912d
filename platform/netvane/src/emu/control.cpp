// The emulator's clock, the modules of the process, the passing of time in each module, and the
// control interface of tests.
#include <algorithm>
#include <set>

#include "module_impl.h"
#include "netvane/NtvnLib.h"
#include "platform_clock/settable_clock.h"

namespace ntvn::emu {
namespace {

using Steady = std::chrono::steady_clock;

platform::SettableClock g_clock;

// The live modules, so that advancing the clock reaches each; a module leaves before it dies.
std::mutex g_registry_mutex;
// Its mutex is taken before a module's own mutex, as advance_clock does through pump; taking them
// in the other order could deadlock.
std::set<Module::Impl*> g_registry;

}  // namespace

std::chrono::nanoseconds emulator_now() { return g_clock.now(); }
bool manual_clock() { return g_clock.manual(); }

void use_manual_clock(bool manual) {
  std::lock_guard lock(g_registry_mutex);
  g_clock.set_manual(manual);
}

// Holding the registry for the whole pass keeps modules from joining or leaving midway, and each
// has been pumped at the new time before the call returns.
void advance_clock(std::chrono::nanoseconds step) {
  std::lock_guard lock(g_registry_mutex);
  g_clock.advance(step);
  for (Module::Impl* m : g_registry) m->pump();
}

std::chrono::nanoseconds clock_now() { return emulator_now(); }

// Frames run first so that the events they raise can end waits in the same pass. Takes the
// module's mutex itself, so callers let go of it beforehand.
void Module::Impl::pump() {
  std::lock_guard lock(mutex);
  const auto now = emulator_now();
  for (auto& [id, acb] : acbs)
    if (const Layer* l = layer(acb->slot()); l != nullptr) acb->run_until(now, *this);
  answer_waits(now);
  expire_sessions(now);
}

// Takes no lock, so the caller must hold the module's mutex. Covers frames and wait deadlines, not
// session expiry or interim replies; nanoseconds::max() means neither is pending.
std::chrono::nanoseconds Module::Impl::next_due() const {
  auto due = std::chrono::nanoseconds::max();
  for (const auto& [id, acb] : acbs) due = std::min(due, acb->next_due());
  for (const HeldWait& w : waits_) due = std::min(due, w.deadline);
  return due;
}

void Module::Impl::answer_waits(std::chrono::nanoseconds now) {
  // A mute module keeps its waits held; the first pump after it is unmuted deals with them.
  if (mute) return;
  const auto real_now = Steady::now();
  // The library surely still listens for a wait's answer within its time-out and half its grace,
  // and while the module's words on it come no further apart than that half (the other half is
  // the answer's way back). Once it may have given up, the answer takes nothing along.
  constexpr auto kHalfGrace = std::chrono::milliseconds(wire::kWaitGraceMs / 2);
  // Measured on the steady clock, because a manual emulator clock can stand still while the
  // library's own time-out runs on.
  const auto listened = [&](const HeldWait& w) { return real_now < w.bring_until && real_now - w.last_word < kHalfGrace; };
  // The first wait a buffer's events end may take them; any other held on it ends with them too.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ended;  // (buffer, events)
  for (auto it = waits_.begin(); it != waits_.end();) {
    const auto found = acbs.find(it->acb);
    // Looked up before the pending events, which the first answer may have cleared: if that one
    // reported 0x5, a second wait on the buffer gets 0x5 too.
    const auto same = std::find_if(ended.begin(), ended.end(), [&](const auto& e) { return e.first == it->acb; });
    wire::Payload events;
    if (found == acbs.end()) {
      reply(it->request, NV_ERR_HANDLE, {});
    } else if (same != ended.end()) {
      events.u32(same->second);
      reply(it->request, 0, events.view());
    } else if (found->second->pending() != 0) {
      // The events are noted before wait_answer is called, since that call may take them from the
      // buffer.
      ended.emplace_back(it->acb, found->second->pending());
      reply(it->request, 0, wait_answer(*found->second, listened(*it) ? it->takes : 0).view());
    } else if (now >= it->deadline) {
      // Reached only with no event pending, so an event wins over a deadline that passed in the
      // same step. Input and output buffers report the time-out with different codes, both with a
      // zero event word.
      events.u32(0);
      reply(it->request, found->second->direction() == 0 ? NV_ERR_WAIT_TIMEOUT : NV_WAIT_TIMEOUT_OUT, events.view());
    } else {
      if (real_now - it->last_word >= kInterimEvery) {
        // Must come before last_word is renewed, or a wait that had gone quiet too long would look
        // listened to again. Once takes is 0 it stays 0 for this wait.
        if (!listened(*it)) it->takes = 0;
        reply(it->request, 0, {}, wire::kFlagReply | wire::kFlagInterim);
        it->last_word = real_now;
      }
      ++it;
      continue;
    }
    it = waits_.erase(it);
  }
}

// Ends the waits on one buffer with the given result; a zero result carries an empty event word,
// others carry no payload. Unlike answer_waits, a mute module drops these waits unanswered. The
// caller holds the mutex.
void Module::Impl::end_waits(std::uint32_t acb, int result) {
  for (auto it = waits_.begin(); it != waits_.end();) {
    if (it->acb != acb) {
      ++it;
      continue;
    }
    wire::Payload events;
    if (result == 0) events.u32(0);
    if (!mute) reply(it->request, result, events.view());
    it = waits_.erase(it);
  }
}

// --- Module ----------------------------------------------------------------------------------

Module::Module(ModuleSetup setup) : impl_(std::make_unique<Impl>(setup)) {
  // Joins the registry after the Impl is complete, so the clock cannot pump a half-built module,
  // and a constructor that throws leaves no entry behind.
  std::lock_guard lock(g_registry_mutex);
  g_registry.insert(impl_.get());
}

Module::~Module() {
  {
    // Taking this lock waits for an advance in progress to finish with the module; after the erase
    // no later one can reach it.
    std::lock_guard lock(g_registry_mutex);
    g_registry.erase(impl_.get());
  }
  impl_.reset();
}

std::string Module::address() const { return impl_->address_text; }
int Module::port() const { return impl_->port; }

bool Module::set_layer(int slot, std::uint16_t model, std::optional<std::string> capabilities) {
  std::lock_guard lock(impl_->mutex);
  if (slot < 0 || slot >= kSlots) return false;
  const ModelTraits* t = traits_of(model);
  // Checked before anything is removed, so an unknown model leaves the slot's layer and buffers as
  // they were. Model 0 passes with no traits and empties the slot.
  if (model != 0 && t == nullptr) return false;
  // The slot's transfers go with its layer.
  for (auto it = impl_->acbs.begin(); it != impl_->acbs.end();) {
    if (it->second->slot() == slot) {
      // Waits end before their buffer goes, with the code answer_waits gives for a missing buffer.
      // The call touches the waits alone, so the iterator stays valid.
      impl_->end_waits(it->first, NV_ERR_HANDLE);
      it = impl_->acbs.erase(it);
    } else {
      ++it;
    }
  }
  auto& l = impl_->layers[std::size_t(slot)];
  l.reset();
  // A new Layer starts from default signals and output codes, so stimuli set on the slot earlier
  // are gone even when the model is the same.
  if (t != nullptr) l = std::make_unique<Layer>(*t, capabilities.value_or(preset_capabilities(model, impl_->serial_for(slot))));
  return true;
}

bool Module::set_capabilities(int slot, std::string text) {
  std::lock_guard lock(impl_->mutex);
  Layer* l = impl_->layer(slot);
  if (l == nullptr) return false;
  // Replaces the text alone: checks and conversions go on following the model's traits, whatever
  // the text says.
  l->capabilities = std::move(text);
  return true;
}

bool Module::set_analog_signal(int slot, int channel, const AnalogSignal& signal) {
  std::lock_guard lock(impl_->mutex);
  Layer* l = impl_->layer(slot);
  // Layers other than analog inputs have no signals, so the size test turns them away as well.
  if (l == nullptr || channel < 0 || std::size_t(channel) >= l->signals.size()) return false;
  l->signals[std::size_t(channel)] = signal;
  return true;
}

bool Module::set_cold_junction(int slot, double celsius) {
  std::lock_guard lock(impl_->mutex);
  Layer* l = impl_->layer(slot);
  if (l == nullptr || !has_cold_junction(*l->traits)) return false;
  l->cold_junction_celsius = celsius;
  return true;
}

bool Module::set_digital_input(int slot, std::uint64_t value) {
  std::lock_guard lock(impl_->mutex);
  Layer* l = impl_->layer(slot);
  if (l == nullptr || (l->traits->kind != LayerKind::Ports403 && l->traits->kind != LayerKind::Lines40x)) return false;
  l->input_pins = value;
  return true;
}

bool Module::set_loopback(int input_slot, int output_slot) {
  std::lock_guard lock(impl_->mutex);
  Layer* l = impl_->layer(input_slot);
  if (l == nullptr || (output_slot != -1 && impl_->layer(output_slot) == nullptr)) return false;
  // Keeps the slot number, not a pointer, so replacing the output layer leaves nothing dangling.
  l->loopback_from = output_slot;
  return true;
}

bool Module::fire_trigger(int slot) {
  bool fired = false;
  {
    std::lock_guard lock(impl_->mutex);
    // The trigger call stands left of the || so that it runs for each buffer on the slot; with
    // fired first, the buffers after the first success would stay waiting.
    for (auto& [id, acb] : impl_->acbs)
      if (acb->slot() == slot) fired = acb->trigger(emulator_now()) || fired;
  }
  // Runs once the lock above is released, since pump takes the same mutex.
  impl_->pump();
  return fired;
}

bool Module::raise_events(int slot, std::uint32_t events) {
  bool any = false;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [id, acb] : impl_->acbs) {
      if (acb->slot() != slot) continue;
      acb->raise(events);
      // Reports that the slot has a buffer, not that an event got through: with mask 0x1, raising
      // 0x3 leaves 0x1 pending, and a mask of 0 leaves nothing.
      any = true;
    }
  }
  impl_->pump();
  return any;
}

void Module::inject_fault(Function function, int result, int times) {
  std::lock_guard lock(impl_->mutex);
  // Zero times leaves an earlier fault for the function in place; any other count replaces it.
  if (times == 0) return;
  impl_->faults[static_cast<int>(function)] = {result, times};
}

void Module::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void Module::set_mute(bool mute) {
  std::lock_guard lock(impl_->mutex);
  impl_->mute = mute;
}

void Module::send_malformed_before_replies(int count) {
  std::lock_guard lock(impl_->mutex);
  // A negative count is taken as 0.
  impl_->malformed_before = std::max(0, count);
}

int Module::connections() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->sessions.size());
}

int Module::engines() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->engines.size());
}

// Copies the state under one lock, so the probes agree with each other but may be out of date once
// returned.
std::vector<ControlBlockProbe> Module::control_blocks() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ControlBlockProbe> out;
  for (const auto& [id, acb] : impl_->acbs) {
    ControlBlockProbe p;
    const auto& s = acb->setup();
    p.id = id;
    p.slot = acb->slot();
    p.direction = acb->direction();
    p.initialised = acb->initialised();
    p.enabled = acb->enabled();
    p.awaiting_trigger = acb->awaiting_trigger();
    p.running = acb->running();
    p.config = s.config;
    p.mode_flags = s.mode;
    p.event_mask = acb->mask();
    p.channel_list = s.list;
    p.scans_per_frame = s.scans_per_frame;
    p.frames = s.frames;
    p.rate = s.rate;
    p.sample_size = s.sample_size;
    p.buffered = acb->buffered();
    p.frames_moved = acb->frames_moved();
    p.frames_lost = acb->frames_lost();
    out.push_back(std::move(p));
  }
  return out;
}

int Module::waiting() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held_waits();
}

std::vector<std::uint16_t> Module::analog_outputs(int slot) const {
  std::lock_guard lock(impl_->mutex);
  const Layer* l = impl_->layer(slot);
  return l == nullptr ? std::vector<std::uint16_t>{} : l->output_codes;
}

std::vector<std::uint16_t> Module::output_history(int slot) const {
  std::lock_guard lock(impl_->mutex);
  const Layer* l = impl_->layer(slot);
  return l == nullptr ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>(l->history.begin(), l->history.end());
}

std::optional<DigitalProbe> Module::digital(int slot) const {
  std::lock_guard lock(impl_->mutex);
  const Layer* l = impl_->layer(slot);
  if (l == nullptr || (l->traits->kind != LayerKind::Ports403 && l->traits->kind != LayerKind::Lines40x)) return std::nullopt;
  return DigitalProbe{l->port_latch, l->directions, l->lines};
}

std::vector<CoefficientLoad> Module::coefficients(int slot) const {
  std::lock_guard lock(impl_->mutex);
  const Layer* l = impl_->layer(slot);
  return l == nullptr ? std::vector<CoefficientLoad>{} : std::vector<CoefficientLoad>(l->loads.begin(), l->loads.end());
}

std::uint64_t Module::dropped() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->dropped;
}

std::uint64_t Module::requests(Function function) const {
  std::lock_guard lock(impl_->mutex);
  const auto op = static_cast<std::size_t>(function);
  // A function number past the counters reads as 0 instead of indexing outside them.
  return op < impl_->requests.size() ? impl_->requests[op] : 0;
}

}  // namespace ntvn::emu
