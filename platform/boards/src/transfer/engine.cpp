/*
 * Moves samples between driver buffers and the emulated hardware for the transfers of each
 * channel, with one input and one output slot per context. A transfer is set up by init, set going
 * by start, and advanced by run, which works out from the clock how much is due at a given time
 * and moves it frame by frame. Progress is kept in three counters: elements moved, scans published
 * to the caller and scans handed out by buffer_state. The ring may reuse a slot only once its
 * scans are handed out. Completed frames, errors and ends are raised as events on the transfer's
 * kind.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>

#include "corvane/cv_lvrt.h"

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kRegenerate = 0x2000;  // analog-output configuration: replay the buffer
constexpr std::uint32_t kAiListCapacity = 64;  // the board's channel list
// Digital transfers of the ESSI ports: input bit 0x200000 takes port 0's received words; output
// bit 0x80000 sends words, on port 0 with 0x8000, else on port 1.
constexpr std::uint32_t kEssiReceive = 0x200000, kEssiTransmit = 0x80000, kEssiTransmitPort0 = 0x8000;
// Odd selectors are inputs and even ones outputs; init refuses a selector that does not match the
// flow of the request.
constexpr std::uint32_t kSelectorAnalogIn = 1, kSelectorAnalogOut = 2, kSelectorDigitalIn = 3, kSelectorDigitalOut = 4;

bool is_counter_kind(std::uint32_t kind) { return kind == CounterTimer || kind == DSPCounter; }

// The kind a transfer of `selector` naturally uses a buffer of.
std::uint32_t natural_kind(std::uint32_t selector, std::uint32_t channel_kind) {
  switch (selector) {
    case kSelectorAnalogIn: return AnalogIn;
    case kSelectorAnalogOut: return AnalogOut;
    case kSelectorDigitalIn: return is_counter_kind(channel_kind) ? channel_kind : DigitalIn;
    default: return DigitalOut;
  }
}

// Stands in for a missing port list: 3 gives ports 0, 1, 2, and 0 still gives port 0. The upper
// bound keeps the list within what a record could have named.
std::vector<std::uint32_t> first_ports(std::uint32_t n) {
  std::vector<std::uint32_t> ports(
      std::clamp<std::uint32_t>(n, 1, static_cast<std::uint32_t>(AsyncInitRecord::kListCapacity)));
  for (std::size_t i = 0; i < ports.size(); ++i) ports[i] = static_cast<std::uint32_t>(i);
  return ports;
}

}  // namespace

// Looks up without creating, unlike channels_[context] in the registering calls and init, so
// querying an unknown context leaves no empty channel behind.
TransferEngine::Channel* TransferEngine::find(const CvIoContext* context) {
  auto it = channels_.find(context);
  return it == channels_.end() ? nullptr : &it->second;
}

int TransferEngine::register_buffer(const CvIoContext* context, const BufferGeometry& g, void** address) {
  if (g.kind > kLastSubsystem) return kDrvBadArgument;
  Channel& c = channels_[context];
  // A channel holds at most one buffer of a kind, which keeps the lookups by kind in buffer_for
  // and unregister_buffer unambiguous.
  for (const auto& b : c.buffers) {
    if (b->geometry().kind == g.kind) return kDrvBusy;
  }
  std::unique_ptr<DriverBuffer> b = DriverBuffer::allocate(g);
  if (!b) return kDrvBadArgument;
  *address = b->data();
  c.buffers.push_back(std::move(b));
  return kDrvOk;
}

int TransferEngine::register_client_buffer(const CvIoContext* context, const BufferGeometry& g, void* memory,
                                           std::uint64_t bytes) {
  // bytes() can wrap for an extreme geometry and slip under this comparison; borrow then refuses
  // it, because fits() multiplies with overflow checks.
  if (g.kind > kLastSubsystem || g.bytes() > bytes) return kDrvBadArgument;
  Channel& c = channels_[context];
  for (const auto& b : c.buffers) {
    if (b->geometry().kind == g.kind) return kDrvBusy;
  }
  std::unique_ptr<DriverBuffer> b = DriverBuffer::borrow(g, memory);
  if (!b) return kDrvBadArgument;
  c.buffers.push_back(std::move(b));
  return kDrvOk;
}

int TransferEngine::unregister_buffer(const CvIoContext* context, std::uint32_t kind, Hardware& hw,
                                      std::chrono::nanoseconds now) {
  Channel* c = find(context);
  if (c == nullptr || c->buffers.empty()) return kDrvNoBuffer;
  auto it = std::find_if(c->buffers.begin(), c->buffers.end(),
                         [kind](const auto& b) { return b->geometry().kind == kind; });
  // Some callers register for one kind and unregister naming another: a channel's only buffer
  // is taken whatever kind is named.
  if (it == c->buffers.end()) {
    if (c->buffers.size() != 1) return kDrvBadArgument;
    it = c->buffers.begin();
  }
  // A transfer keeps a plain pointer to its buffer, and term still moves what is due through it,
  // so both flows are ended before the buffer is erased.
  for (Flow f : {Flow::Input, Flow::Output}) {
    if (c->of(f) && c->of(f)->buffer == it->get()) (void)term(context, f, hw, now);
  }
  c->buffers.erase(it);
  return kDrvOk;
}

// Tries the kind natural to the selector, then the channel's own kind, and last the channel's only
// buffer whatever its kind. With several buffers and no match the answer is null, since picking
// one would be a guess.
DriverBuffer* TransferEngine::buffer_for(Channel& c, std::uint32_t kind, std::uint32_t selector) {
  for (std::uint32_t wanted : {natural_kind(selector, kind), kind}) {
    for (const auto& b : c.buffers) {
      if (b->geometry().kind == wanted) return b.get();
    }
  }
  return c.buffers.size() == 1 ? c.buffers.front().get() : nullptr;
}

// The new transfer is built aside and put in its slot only after the last check, so a refused
// request leaves an earlier transfer as it was. A stopped transfer is replaced, a running one is
// not.
int TransferEngine::init(const CvIoContext* context, std::uint32_t kind, Flow flow, const AsyncInitRecord& r) {
  const std::uint32_t selector = r.selector;
  const bool input_selector = selector == kSelectorAnalogIn || selector == kSelectorDigitalIn;
  const bool output_selector = selector == kSelectorAnalogOut || selector == kSelectorDigitalOut;
  if ((flow == Flow::Input && !input_selector) || (flow == Flow::Output && !output_selector)) return kDrvBadArgument;
  const std::uint32_t count = r.count;
  if (count > AsyncInitRecord::kListCapacity) return kDrvBadArgument;
  Channel& c = channels_[context];
  std::unique_ptr<Transfer>& slot = c.of(flow);
  if (slot && slot->state == Transfer::State::Running) return kDrvRunning;
  DriverBuffer* buffer = buffer_for(c, kind, selector);
  if (buffer == nullptr) return kDrvNoBuffer;

  auto t = std::make_unique<Transfer>();
  t->flow = flow;
  t->event_kind = kind;
  t->config = r.config;
  t->buffer = buffer;
  t->list.assign(r.list, r.list + count);
  const bool digital_board = traits_.board_class == CvClassDigitalIo;
  const std::uint32_t divisor = r.cv_divisor;
  // This serves the digital, counter and ESSI streams; the analog cases below replace it with
  // their own clock.
  ClockChoice clock = digital_clock(flow, t->config, divisor);
  switch (selector) {
    case kSelectorAnalogIn:
      if (digital_board) {  // digital boards take their port transfers through the analog requests
        t->stream = Stream::DigitalIn;
        t->banked = true;
        if (t->list.empty()) t->list = first_ports(buffer->geometry().scan_size);
        break;
      }
      if (!traits_.has_analog_in) return kDrvUnsupported;
      if (count == 0 || count > kAiListCapacity) return kDrvBadArgument;
      t->stream = Stream::AnalogIn;
      t->coding = coding_of(traits_);
      // One range per list entry in list order, so ranges and list keep the same index.
      for (std::uint32_t entry : t->list) t->ranges.push_back(range_of(traits_, t->config, entry));
      clock = analog_in_clock(traits_, t->config, divisor, r.cl_divisor, count);
      break;
    case kSelectorDigitalIn:
      if (is_counter_kind(kind)) {
        const bool dsp = kind == DSPCounter;
        if (count > static_cast<std::uint32_t>(dsp ? DspTimers::kTimers : Counter8254::kCounters)) return kDrvBadArgument;
        t->stream = dsp ? Stream::DspTimers : Stream::Counters;
        if (t->list.empty()) t->list = {0};  // callers that name no counter mean counter 0
      } else if ((t->config & kEssiReceive) != 0) {
        t->stream = Stream::EssiIn;
        t->list = {0};
      } else {
        t->stream = Stream::DigitalIn;
        t->banked = digital_board;
        if (t->list.empty()) t->list = first_ports(buffer->geometry().scan_size);
      }
      break;
    case kSelectorAnalogOut:
      // The board class decides the words' layout: multifunction boards ignore the AO-class flag.
      if (traits_.board_class == CvClassAnalogOut) {
        if (!traits_.has_analog_out || count == 0) return kDrvBadArgument;
        t->stream = Stream::AnalogOutChannels;
      } else {
        if (!traits_.has_analog_out) return kDrvUnsupported;
        t->stream = Stream::AnalogOutPacked;  // one word carries both outputs
        t->list = {0};
      }
      clock = analog_out_clock(traits_, t->config, divisor);
      break;
    default:
      if ((t->config & kEssiTransmit) != 0) {
        t->stream = Stream::EssiOut;
        t->essi_port = (t->config & kEssiTransmitPort0) != 0 ? 0 : 1;
        t->list = {0};
        break;
      }
      t->stream = Stream::DigitalOut;
      t->banked = digital_board;
      if (t->list.empty()) t->list = first_ports(buffer->geometry().scan_size);
  }
  // The clock counts scans of per_scan elements, while frames and published scans are measured
  // with the buffer's scan_size. The two can differ: with a list of 4 and a scan_size of 2, one
  // clock tick fills two buffer scans.
  t->per_scan = static_cast<std::uint32_t>(t->list.size());
  t->source = clock.source;
  t->rate = clock.rate;
  t->wants_trigger = clock.wants_trigger;
  t->stop_trigger = clock.stop_trigger;
  t->post = r.post;
  slot = std::move(t);
  events_.bind(context, kind);
  events_.arm(kind, r.events);
  return kDrvOk;
}

// Makes `now` the origin from which scans are counted. Used by start, and again by trigger, when
// the time spent waiting must not count.
void TransferEngine::begin_clock(Transfer& t, std::chrono::nanoseconds now) {
  t.awaiting_trigger = false;
  t.start = now;
  t.progress = now;
  if (t.source == ClockSource::External) {
    // In milli-scans per second, so that slow external clocks keep their fraction.
    const double hz = external_hz_[t.event_kind % kSubsystemCount];
    // 2.5 Hz becomes 2500 per 1000 seconds. With no external frequency set, the rate stays at its
    // default.
    t.rate = hz > 0 ? Rate{static_cast<std::uint64_t>(std::llround(hz * 1000)), 1000} : Rate{};
  }
}

int TransferEngine::start(const CvIoContext* context, Flow flow, Hardware& hw, std::chrono::nanoseconds now) {
  Channel* c = find(context);
  Transfer* t = c != nullptr ? c->of(flow).get() : nullptr;
  if (t == nullptr) return kDrvNotInitialised;
  if (t->state == Transfer::State::Running) return kDrvRunning;
  // elements counts single samples, the other two count scans. All three only grow while the
  // transfer runs; positions in the ring are taken by modulo.
  t->elements = t->published = t->handed = 0;
  // The largest value means no end is set; stop_trigger also reads it as "not fired yet".
  t->last = ~std::uint64_t{0};
  t->end_status = kDrvOk;
  t->stopped_by_caller = false;
  t->state = Transfer::State::Running;
  if (t->stream == Stream::EssiIn) hw.essi.open_stream(t->essi_port);
  begin_clock(*t, now);
  // Must follow begin_clock, which clears the flag.
  t->awaiting_trigger = t->wants_trigger;
  return kDrvOk;
}

int TransferEngine::stop(const CvIoContext* context, Flow flow, Hardware& hw, std::chrono::nanoseconds now) {
  Channel* c = find(context);
  Transfer* t = c != nullptr ? c->of(flow).get() : nullptr;
  if (t == nullptr) return kDrvOk;  // nothing runs: stopping is done
  // Brings the transfer up to now first, so samples due before the stop are still delivered. It
  // may also end the transfer by itself, and that end status is then kept.
  run(*t, hw, now);
  if (t->state == Transfer::State::Running) t->state = Transfer::State::Stopped;
  if (t->stream == Stream::EssiIn) hw.essi.close_stream(t->essi_port);
  // Set even when the transfer had already ended by itself, so stopped_by_caller tells whether
  // stop was called, not what ended the transfer.
  t->stopped_by_caller = true;
  events_.wake(context);
  return kDrvOk;
}

// Succeeds when there is no transfer, as stop does. Afterwards start and buffer_state answer
// kDrvNotInitialised until the next init.
int TransferEngine::term(const CvIoContext* context, Flow flow, Hardware& hw, std::chrono::nanoseconds now) {
  const int rc = stop(context, flow, hw, now);
  if (Channel* c = find(context)) c->of(flow).reset();
  return rc;
}

int TransferEngine::buffer_state(const CvIoContext* context, CvBufState& s) {
  if (s.selector != 1 && s.selector != 2) return kDrvBadArgument;
  Channel* c = find(context);
  Transfer* t = c != nullptr ? c->of(s.selector == 1 ? Flow::Input : Flow::Output).get() : nullptr;
  if (t == nullptr) return kDrvNotInitialised;
  const std::uint64_t ready = t->published - t->handed;
  // A transfer the driver stopped on an error says so once its last data is handed out,
  // rather than reporting an empty ring as success for ever.
  if (ready == 0 && t->state == Transfer::State::Stopped && t->end_status < 0) return t->end_status;
  const std::uint64_t ring = t->buffer->geometry().ring_scans();
  const std::uint64_t at = t->handed % ring;
  // Limited to the run before the ring's end, so the caller gets one contiguous piece. With a ring
  // of 100 scans, 90 handed and 130 published, this call gives at most 10 scans at index 90 and
  // the next up to 30 at index 0. Nothing ready gives a valid count of 0, not an error.
  const std::uint64_t n = std::min({ready, std::uint64_t{s.maximum}, ring - at});
  s.index = static_cast<std::uint32_t>(at);
  s.valid = static_cast<std::uint32_t>(n);
  // Handing out is also the caller's release: run may reuse a slot once its scans are counted
  // here.
  t->handed += n;
  return kDrvOk;
}

// Shows whole scans of an unfinished input frame: 7 elements at scan_size 2 publish 3 scans. When
// the frame completes, run sets published to the frame's end, so nothing is counted twice.
void TransferEngine::publish_partial() {
  for (auto& [context, c] : channels_) {
    Transfer* t = c.input.get();
    if (t == nullptr) continue;
    const std::uint64_t scans = t->elements / t->buffer->geometry().scan_size;
    if (scans > t->published) {
      t->published = scans;
      events_.raise(t->event_kind, eDataReady);
    }
  }
}

// Scans published before the caller armed its events would otherwise stay unannounced until the
// next frame; this raises the event again for them.
void TransferEngine::refire(std::uint32_t kind) {
  bool waiting = false;
  each([&](const Transfer& t) { waiting |= t.event_kind == kind && t.published > t.handed; });
  if (waiting) events_.raise(kind, eDataReady);
}

void TransferEngine::drop(const CvIoContext* context, Hardware& hw, std::chrono::nanoseconds now) {
  Channel* c = find(context);
  if (c == nullptr) return;
  // Terminating comes before the erase because the channel owns the buffers that its transfers
  // point to.
  for (Flow f : {Flow::Input, Flow::Output}) (void)term(context, f, hw, now);
  channels_.erase(context);
}

// A negative status is held back by buffer_state until the published scans are handed out, so data
// moved before an error can still be read.
void TransferEngine::end(Transfer& t, int status, std::uint32_t events, std::chrono::nanoseconds now) {
  t.state = Transfer::State::Stopped;
  t.end_status = status;
  t.progress = now;
  events_.raise(t.event_kind, events);
}

// Advances one transfer to `now`. It does nothing unless the transfer is running, so it can be
// called at any time and repeatedly; the work depends on the time passed, not on how often it is
// called.
void TransferEngine::run(Transfer& t, Hardware& hw, std::chrono::nanoseconds now) {
  if (t.state != Transfer::State::Running) return;
  if (!t.clocked()) {
    // With no clock nothing can become due, so all that can happen is the timeout, measured from
    // the last progress.
    if (now - t.progress >= timeout_) end(t, kDrvTimedOut, eTimeout | eAcqStopped, now);
    return;
  }
  const BufferGeometry& g = t.buffer->geometry();
  const std::uint64_t frame_elements = g.frame_elements();
  const bool input = t.flow == Flow::Input;
  // A forgiving transfer carries on when the caller falls behind, where others end with an overrun
  // or underrun. The replay flag counts only for outputs, and not for the DigitalOut stream.
  const bool forgiving = (g.mode & bufmode::kTolerant) != 0 ||
                         (!input && t.stream != Stream::DigitalOut && (t.config & kRegenerate) != 0);
  const bool arrivals = t.stream == Stream::EssiIn;  // paced by the words that came in
  const std::uint64_t due = arrivals ? t.elements + hw.essi.queued(t.essi_port) : t.scans_due(now) * t.per_scan;
  const std::uint64_t target = std::min(due, t.last);
  // Laps that a forgiving ring overwrites (input) or replays (output) before anyone could hand
  // them out need not be moved one by one: input content depends on the scan index only, and
  // an output repeats the buffer, so what is left comes out the same. Enough is kept to end on
  // the same outputs and refill the output log. One pass must reach its last frame instead.
  const std::uint64_t keep = input ? g.ring_elements() : std::max<std::uint64_t>(g.ring_elements(), kOutputLogCapacity);
  if (forgiving && !arrivals && (g.mode & bufmode::kContinuous) != 0 && t.elements % frame_elements == 0 &&
      target > t.elements && target - t.elements > keep + g.ring_elements()) {
    // With a ring of 1000, frames of 100, keep 1000 and a target of 5250, an input at 0 jumps to
    // 4200 and moves only the last 1050 elements. Rounding down to a frame start keeps the slot
    // check below valid.
    t.elements = (target - keep) / frame_elements * frame_elements;
    t.published = std::max(t.published, t.elements / g.scan_size);
  }
  while (t.elements < target && t.state == Transfer::State::Running) {
    const std::uint64_t frame = t.elements / frame_elements;
    const std::uint64_t offset = t.elements % frame_elements;
    if (offset == 0 && frame >= g.frames) {
      // The slot's scans from the last lap must have been handed out (read, or given back to
      // refill) before the board uses it again.
      const std::uint64_t needed = (frame - g.frames + 1) * g.scans_per_frame;
      if (t.handed < needed) {
        if (!forgiving) {
          end(t, input ? kDrvOverrun : kDrvUnderrun, eBufferError | eAcqStopped, now);
          break;
        }
        // The overrun scans are counted as handed, so buffer_state goes on with the oldest slot
        // not being reused.
        t.handed = needed;
      }
    }
    // A step stays inside one frame, so it never crosses the end of the ring and the slot check
    // runs before each new frame.
    const std::uint64_t n = std::min(target - t.elements, frame_elements - offset);
    if (input) {
      produce(t, hw, t.elements, n);
    } else {
      taken_.clear();
      consume(t, hw, t.elements, n, taken_);
      std::deque<std::uint32_t>& log = output_log_[t.event_kind % kSubsystemCount];
      log.insert(log.end(), taken_.begin(), taken_.end());
      while (log.size() > kOutputLogCapacity) log.pop_front();
    }
    t.elements += n;
    // An unfinished frame raises no event and is not published here; the next run continues from
    // its offset.
    if (t.elements % frame_elements != 0) continue;
    t.published = (frame + 1) * g.scans_per_frame;
    t.progress = now;
    const bool lap_end = (frame + 1) % g.frames == 0;
    events_.raise(t.event_kind, eDataReady | (lap_end ? events::kBufferCycle : 0u));
    // Without continuous mode the transfer ends after one pass; end changes the state, which also
    // stops the loop.
    if ((g.mode & bufmode::kContinuous) == 0 && frame + 1 == g.frames) {
      end(t, kDrvOk, eAcqStopped | events::kEndOfTransfer, now);
    }
  }
  if (t.state == Transfer::State::Running && t.elements >= t.last) {
    // The stop trigger's post-trigger scans are in: what the last frame holds is shown too.
    const std::uint64_t scans = t.elements / g.scan_size;
    const bool more = input && scans > t.published;
    if (more) t.published = scans;
    end(t, kDrvOk, eAcqStopped | events::kEndOfTransfer | (more ? eDataReady : 0u), now);
  }
}

// Transfers that are not running are passed over by run, so this covers whatever the channels
// hold.
void TransferEngine::catch_up(Hardware& hw, std::chrono::nanoseconds now) {
  for (auto& [context, c] : channels_) {
    if (c.input) run(*c.input, hw, now);
    if (c.output) run(*c.output, hw, now);
  }
  // What the ESSI transmitters sent just now reaches the receive streams in the same step.
  for (auto& [context, c] : channels_) {
    if (c.input && c.input->stream == Stream::EssiIn) run(*c.input, hw, now);
  }
}

// True only when the context has a transfer and stop was called on each one it has. A context with
// none gives false, as does one whose transfer merely ended by itself.
bool TransferEngine::stopped_by_caller(const CvIoContext* context) const {
  auto it = channels_.find(context);
  if (it == channels_.end()) return false;
  const Transfer* in = it->second.input.get();
  const Transfer* out = it->second.output.get();
  if (in == nullptr && out == nullptr) return false;
  return (in == nullptr || in->stopped_by_caller) && (out == nullptr || out->stopped_by_caller);
}

bool TransferEngine::running() const {
  bool any = false;
  each([&](const Transfer& t) { any |= t.state == Transfer::State::Running; });
  return any;
}

// The earliest time at which a running transfer of the kinds in the bit mask has something to
// report: a frame filled, its set end reached, or a timeout. Empty when there is none.
std::optional<std::chrono::nanoseconds> TransferEngine::next_deadline(std::uint32_t kinds) const {
  std::optional<std::chrono::nanoseconds> next;
  each([&](const Transfer& t) {
    // A receive stream has no time of its own: it moves when words arrive.
    if (t.state != Transfer::State::Running || t.stream == Stream::EssiIn) return;
    if ((kinds >> (t.event_kind % kSubsystemCount) & 1) == 0) return;
    std::chrono::nanoseconds due = t.progress + timeout_;
    if (t.clocked()) {
      const std::uint64_t frame_elements = t.buffer->geometry().frame_elements();
      const std::uint64_t end = std::min((t.elements / frame_elements + 1) * frame_elements, t.last);
      // Rounded up to a whole clock scan, since an earlier wake would find the frame unfinished:
      // 300 elements at 8 per scan are complete at scan 38, not 37.
      due = t.time_of((end + t.per_scan - 1) / t.per_scan);
    }
    if (!next || due < *next) next = due;
  });
  return next;
}

bool TransferEngine::trigger(std::uint32_t kind, Hardware& hw, std::chrono::nanoseconds now) {
  bool fired = false;
  for (auto& [context, c] : channels_) {
    for (Transfer* t : {c.input.get(), c.output.get()}) {
      if (t == nullptr || t->event_kind != kind || t->state != Transfer::State::Running || !t->awaiting_trigger) continue;
      run(*t, hw, now);
      // Restarts the clock so that scans count from the trigger rather than from start. It also
      // clears awaiting_trigger, so a second trigger passes this transfer over.
      begin_clock(*t, now);
      events_.raise(t->event_kind, events::kTriggered);
      fired = true;
    }
  }
  return fired;
}

bool TransferEngine::stop_trigger(std::uint32_t kind, Hardware& hw, std::chrono::nanoseconds now) {
  bool fired = false;
  for (auto& [context, c] : channels_) {
    for (Transfer* t : {c.input.get(), c.output.get()}) {
      if (t == nullptr || t->event_kind != kind || !t->clocked() || !t->stop_trigger) continue;
      if (t->last != ~std::uint64_t{0}) continue;  // it fired already
      // With 120 scans due, 30 post-trigger scans and 2 elements per scan, the transfer ends at
      // element 300. With none, the run below ends it at once.
      t->last = (t->scans_due(now) + t->post) * t->per_scan;
      run(*t, hw, now);
      fired = true;
    }
  }
  return fired;
}

// A copy, oldest first, of the latest words the outputs of this kind consumed. Contexts of the
// same kind share the log, and starting a transfer does not clear it.
std::vector<std::uint32_t> TransferEngine::output_log(std::uint32_t kind) const {
  const auto& log = output_log_[kind % kSubsystemCount];
  return {log.begin(), log.end()};
}

// Sums over the channels whose input reports on this kind; only published scans count, so an
// unfinished frame is left out unless publish_partial has shown it.
std::uint64_t TransferEngine::input_scans_waiting(std::uint32_t kind) const {
  std::uint64_t scans = 0;
  for (const auto& [context, c] : channels_)
    if (c.input != nullptr && c.input->event_kind == kind) scans += c.input->published - c.input->handed;
  return scans;
}

}  // namespace cv::lvrt
