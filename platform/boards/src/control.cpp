// The control interface of the emulated driver.
#include "corvane/emulator_control.h"

#include "board_set.h"
#include "control_access.h"
#include "emulator.h"
#include "reservations.h"
#include "state_dir.h"
#include "transfer/transfer.h"

namespace cv::emu {

using lvrt::Board;
using lvrt::Emulator;

void configure_boards(std::string_view board_set) { Emulator::instance().configure(board_set); }

// Reads the board set and state directory from the environment again, so variables changed since
// the last call take effect. The log, the faults and a manual clock do not survive it.
void reset() {
  Emulator& e = Emulator::instance();
  e.configure(lvrt::board_set_from_environment(), lvrt::state_dir_from_environment());
  e.log.clear();
  e.faults.clear();
  e.changes.touched();
  e.clock.set_manual(false);
}

int board_count() { return Emulator::instance().board_count(); }

std::uint32_t board_model(int board) {
  // with_board passes a null pointer when there is no such board, so the callbacks that take a
  // Board* must test it before use; here it turns into 0.
  return Emulator::instance().with_board(board, [](Board* b) { return b ? b->traits().model_id : 0u; });
}

std::string board_serial(int board) {
  // The serial is copied within the callback, so the caller holds no reference into a board that a
  // later configure may replace.
  return Emulator::instance().with_board(board, [](Board* b) { return b ? b->serial() : std::string(); });
}

std::string state_dir() { return Emulator::instance().state_dir(); }

void use_manual_clock(bool manual) { Emulator::instance().use_manual_clock(manual); }
void advance_clock(std::chrono::nanoseconds step) { Emulator::instance().advance(step); }
std::chrono::nanoseconds clock_now() { return Emulator::instance().clock.now(); }

std::chrono::nanoseconds production_cpu() { return lvrt::production_cpu(); }
std::chrono::nanoseconds emulator_cpu() { return Emulator::instance().own_threads_cpu() + lvrt::caller_production_cpu(); }
std::uint64_t pacing_rounds() { return Emulator::instance().pacing_rounds(); }

std::vector<LoggedRequest> request_log() { return Emulator::instance().log.snapshot(); }
void clear_request_log() { Emulator::instance().log.clear(); }

// A description kept by a client must not hide a fault from the next request.
void inject_fault(int code, int result, int times) {
  // The fault goes in before the change is marked. The other way round, a client could refresh its
  // description in between and keep it past the fault.
  Emulator::instance().faults.inject(code, result, times);
  Emulator::instance().changes.touched();
}
void clear_faults() {
  Emulator::instance().faults.clear();
  Emulator::instance().changes.touched();
}

std::vector<std::uint16_t> eeprom_image(int board) {
  return Emulator::instance().with_board(board, [](Board* b) {
    if (b == nullptr) return std::vector<std::uint16_t>{};
    // eeprom() loads the file again, so the words include what another process has written. They
    // are copied out, because the reference is to the board's own image, which the next load
    // overwrites.
    const lvrt::EepromImage& image = b->eeprom();
    return std::vector<std::uint16_t>(image.begin(), image.end());
  });
}

std::uint64_t description_counter_looks() { return Emulator::instance().changes.looks(); }

ReservationProbe reservation(int board, std::uint32_t kind) {
  Emulator& e = Emulator::instance();
  const std::string dir = e.state_dir();
  return e.with_board(board, [&](Board* b) { return b ? lvrt::probe(*b, kind, dir) : ReservationProbe{}; });
}

}  // namespace cv::emu

// --- Board registers -------------------------------------------------------------------------

namespace cv::emu {
namespace {

bool channel_ok(int channel) { return channel >= 0 && channel < kAnalogInputChannels; }

}  // namespace

AnalogSignal default_signal(int channel) {
  AnalogSignal s;
  // A negative channel counts as 0. Amplitudes run from 1.0 to 4.5 over eight channels and periods
  // from 100 to 400 over four: channel 5 gets 3.5 and 200, and channel 8 is the same as channel 0.
  const int c = channel < 0 ? 0 : channel;
  s.amplitude = 1.0 + 0.5 * (c % 8);
  s.period = 100.0 * (c % 4 + 1);
  return s;
}

bool set_analog_signal(int board, int channel, const AnalogSignal& signal) {
  if (!channel_ok(channel)) return false;
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.ai.signals.set(channel, signal);
    return true;
  });
}

double analog_signal_volts(int board, int channel, std::uint64_t index) {
  // A channel out of range reads 0.0, which a signal may also have at some index, so the result
  // alone does not tell the two apart.
  if (!channel_ok(channel)) return 0.0;
  return with_hardware(board, 0.0, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    return h.ai.signals.volts(channel, index);
  });
}

bool set_analog_loopback(int board, bool on) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.ai.loopback = on;
    return true;
  });
}

bool trigger_analog_input(int board) {
  Emulator& e = Emulator::instance();
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    // A trigger counts only while the unit is armed; otherwise nothing is triggered and the caller
    // gets false.
    if ((h.ai.status() & status::kAInArmed) == 0) return false;
    h.ai.external_trigger(e.clock.now(), h.ao);
    return true;
  });
}

std::vector<std::uint32_t> analog_output_codes(int board) {
  return with_hardware(board, std::vector<std::uint32_t>{},
                       [](lvrt::Hardware& h, const lvrt::ModelTraits&) { return h.ao.codes(); });
}

std::vector<double> analog_output_volts(int board) {
  return with_hardware(board, std::vector<double>{}, [](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    std::vector<double> v(h.ao.channels());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = h.ao.volts(i);
    return v;
  });
}

std::optional<DigitalProbe> digital_state(int board) {
  return with_hardware(board, std::optional<DigitalProbe>{}, [](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    const lvrt::DigitalUnit& d = h.digital;
    DigitalProbe p;
    p.output_word = d.output_word();
    p.input_word = d.input_word();
    p.latched_change = d.latched_change();
    for (int b = 0; b < kDioBanks; ++b) {
      p.bank_output[static_cast<std::size_t>(b)] = d.bank_output(b);
      p.bank_input[static_cast<std::size_t>(b)] = d.bank_live(b);
    }
    p.output_banks = d.output_banks();
    p.prop_banks = d.prop_banks();
    p.external_latch_halves = d.external_latch_halves();
    p.interrupt_masks = d.interrupt_masks;
    p.interrupt_enable = d.interrupt_enable;
    p.dma = d.dma;
    p.loopback = d.loopback();
    return std::optional<DigitalProbe>(p);
  });
}

bool set_digital_loopback(int board, bool on) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.digital.set_loopback(on);
    return true;
  });
}

bool set_digital_input(int board, int port, std::uint32_t value) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits& t) {
    // The number of ports depends on the board class, so the port can be checked only once the
    // board is found, unlike the fixed counter and timer limits.
    const int ports = t.board_class == CvClassDigitalIo ? kDioBanks : 1;
    if (port < 0 || port >= ports) return false;
    h.digital.set_stimulus(port, value);
    return true;
  });
}

bool script_digital_input(int board, std::vector<std::uint32_t> words) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    // Moved out of the parameter, so the callback may run only once for a call.
    h.digital.script_input(std::move(words));
    return true;
  });
}

bool set_digital_input_status(int board, std::uint32_t status) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits& t) {
    if (t.board_class != CvClassDigitalIo) return false;
    h.digital.digital_board_status = status;
    return true;
  });
}

bool preset_dio_command(int board, std::uint32_t command, std::uint32_t value) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    // Replaces the value if the command already has one; dio_command_value() reads it back from
    // the same map.
    h.digital.stored_commands[command] = value;
    return true;
  });
}

bool strobe_external_latch(int board) {
  return with_hardware(board, false, [](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.digital.strobe_external_latch();
    return true;
  });
}

std::optional<std::uint32_t> dio_command_value(int board, std::uint32_t command) {
  return with_hardware(board, std::optional<std::uint32_t>{}, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    // Looks up with find, as indexing would create an entry with 0. A command never stored thus
    // gives no value, and a stored 0 stays distinct from it.
    auto it = h.digital.stored_commands.find(command);
    return it == h.digital.stored_commands.end() ? std::optional<std::uint32_t>{} : it->second;
  });
}

std::optional<std::array<std::uint8_t, 64>> calibration_dacs(int board) {
  return with_hardware(board, std::optional<std::array<std::uint8_t, 64>>{},
                       [](lvrt::Hardware& h, const lvrt::ModelTraits&) {
                         return std::optional<std::array<std::uint8_t, 64>>(h.calibration_dacs);
                       });
}

std::optional<CounterProbe> counter_state(int board, int counter) {
  // The index is checked ahead of the board lookup, so a counter outside 0 to kCounters - 1 gives
  // no value without the board being reached.
  if (counter < 0 || counter >= lvrt::Counter8254::kCounters) return std::nullopt;
  return with_hardware(board, std::optional<CounterProbe>{}, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    return std::optional<CounterProbe>(h.counters.probe(counter));
  });
}

bool set_counter_input(int board, int counter, double hz) {
  if (counter < 0 || counter >= lvrt::Counter8254::kCounters) return false;
  Emulator& e = Emulator::instance();
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.counters.set_input(counter, hz, e.clock.now());
    return true;
  });
}

bool set_counter_gate(int board, int counter, bool high) {
  if (counter < 0 || counter >= lvrt::Counter8254::kCounters) return false;
  Emulator& e = Emulator::instance();
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.counters.set_external_gate(counter, high, e.clock.now());
    return true;
  });
}

std::optional<std::uint32_t> dsp_register(int board, std::uint32_t address) {
  // Uses the emulator's clock, so after advance_clock() on a manual clock the register is read as
  // of the new time.
  return with_hardware(board, std::optional<std::uint32_t>{},
                       [&](lvrt::Hardware& h, const lvrt::ModelTraits&) { return h.dsp_read(address, clock_now(), false); });
}

bool preset_dsp_register(int board, std::uint32_t address, std::uint32_t value) {
  return with_hardware(board, false,
                       [&](lvrt::Hardware& h, const lvrt::ModelTraits&) { return h.dsp_preset(address, value, clock_now()); });
}

bool set_dsp_timer_input(int board, int timer, double hz) {
  if (timer < 0 || timer >= lvrt::DspTimers::kTimers) return false;
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.timers.set_input(timer, hz, clock_now());
    return true;
  });
}

bool pulse_dsp_timer_input(int board, int timer, std::uint32_t edges) {
  if (timer < 0 || timer >= lvrt::DspTimers::kTimers) return false;
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    // The edges are all given for one instant of the clock, where set_dsp_timer_input() sets a
    // rate in hertz instead.
    h.timers.pulse(timer, edges, clock_now());
    return true;
  });
}

std::optional<EssiProbe> essi_state(int board, int port) {
  if (port < 0 || port >= lvrt::EssiPorts::kPorts) return std::nullopt;
  return with_hardware(board, std::optional<EssiProbe>{},
                       [&](lvrt::Hardware& h, const lvrt::ModelTraits&) { return std::optional<EssiProbe>(h.essi.probe(port)); });
}

bool set_essi_loopback(int board, bool on) {
  return with_hardware(board, false, [&](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.essi.set_loopback(on);
    return true;
  });
}

bool essi_receive(int board, int port, std::uint32_t word) {
  if (port < 0 || port >= lvrt::EssiPorts::kPorts) return false;
  // The port's own answer is returned, so false does not by itself mean a bad port number.
  return with_hardware(board, false,
                       [&](lvrt::Hardware& h, const lvrt::ModelTraits&) { return h.essi.receive(port, word); });
}

std::optional<PxiRoutingProbe> pxi_routing(int board) {
  return with_hardware(board, std::optional<PxiRoutingProbe>{},
                       [](lvrt::Hardware& h, const lvrt::ModelTraits&) { return std::optional<PxiRoutingProbe>(h.pxi.probe); });
}

}  // namespace cv::emu

// --- Asynchronous transfers --------------------------------------------------------------------

namespace cv::emu {
namespace {

// Runs fn(Board&) on a board whose transfers are up to now; false without a board or kind.
template <typename Fn>
bool with_transfers(int board, std::uint32_t kind, Fn fn) {
  // Checked before the board is looked up, so an unknown kind has no effect, not even the catch-up
  // below.
  if (kind > kLastSubsystem) return false;
  Emulator& e = Emulator::instance();
  return e.with_board(board, [&](Board* b) {
    if (b == nullptr) return false;
    // Time that has already passed must be settled under the old settings. Without this step a new
    // clock rate, trigger or timeout set by fn could be applied to scans that were due earlier.
    b->catch_up_transfers(e.clock.now());
    return fn(*b);
  });
}

}  // namespace

bool set_external_clock(int board, std::uint32_t kind, double scans_per_second) {
  // Written as a negated test so that NaN is refused too, since its comparisons are false. Both
  // ends are allowed: 0, and 1e9, which is one scan per nanosecond, the unit the clock is read in.
  if (!(scans_per_second >= 0 && scans_per_second <= 1e9)) return false;
  return with_transfers(board, kind, [&](Board& b) {
    b.transfers().set_external_clock(kind, scans_per_second);
    return true;
  });
}

bool fire_start_trigger(int board, std::uint32_t kind) {
  Emulator& e = Emulator::instance();
  return with_transfers(board, kind, [&](Board& b) {
    const bool fired = b.transfers().trigger(kind, b.hardware(), e.clock.now());
    // A trigger that fired changes when transfers reach their next event, so blocked waits have to
    // ask for their deadlines again; if nothing fired, the deadlines still hold.
    if (fired) e.deadlines_moved(b);
    return fired;
  });
}

bool fire_stop_trigger(int board, std::uint32_t kind) {
  Emulator& e = Emulator::instance();
  return with_transfers(board, kind, [&](Board& b) {
    const bool fired = b.transfers().stop_trigger(kind, b.hardware(), e.clock.now());
    if (fired) e.deadlines_moved(b);
    return fired;
  });
}

bool set_transfer_timeout(int board, std::chrono::nanoseconds timeout) {
  if (timeout.count() <= 0) return false;
  // The timeout is set for the board and not for one kind, so the 0 only serves to pass the range
  // check.
  return with_transfers(board, 0, [&](Board& b) {
    b.transfers().set_timeout(timeout);
    // Waits already blocked worked out their deadlines with the old timeout and could keep to them
    // without this call.
    Emulator::instance().deadlines_moved(b);
    return true;
  });
}

std::vector<std::uint32_t> transfer_output(int board, std::uint32_t kind) {
  std::vector<std::uint32_t> words;
  (void)with_transfers(board, kind, [&](Board& b) {
    // Filled through the capture, as with_transfers() returns only a bool. An empty result can
    // mean no board, a bad kind or nothing put out yet.
    words = b.transfers().output_log(kind);
    return true;
  });
  return words;
}

std::uint64_t input_scans_waiting(int board, std::uint32_t kind) {
  std::uint64_t scans = 0;
  (void)with_transfers(board, kind, [&](Board& b) {
    // Taken after the catch-up, so the figure is for the present time; 0 also stands for no board
    // or a bad kind.
    scans = b.transfers().input_scans_waiting(kind);
    return true;
  });
  return scans;
}

bool clear_transfer_output(int board, std::uint32_t kind) {
  return with_transfers(board, kind, [&](Board& b) {
    // Output due up to now has been dealt with by the catch-up and goes as well, so the log then
    // begins with what is put out after this call.
    b.transfers().clear_output_log(kind);
    return true;
  });
}

bool raise_user_events(int board, std::uint32_t kind, std::uint32_t events) {
  return with_transfers(board, kind, [&](Board& b) {
    // Transfers are caught up first, so events they raise by now come before these bits.
    b.events().raise(kind, events);
    return true;
  });
}

bool raise_digital_interrupt(int board, const std::array<std::uint32_t, 8>& values,
                             const std::array<std::uint32_t, 8>& changes) {
  constexpr std::uint32_t kDigitalIn = 3, kInterruptEvent = 0x1;
  return with_transfers(board, kDigitalIn, [&](Board& b) {
    // The words must be in place before the event is raised: a thread woken by it may read them at
    // once.
    b.hardware().digital.interrupt_values = values;
    b.hardware().digital.interrupt_changes = changes;
    b.events().raise(kDigitalIn, kInterruptEvent);
    return true;
  });
}

bool raise_counter_event(int board, std::uint32_t bits) {
  constexpr std::uint32_t kCounterTimer = 5;
  return with_transfers(board, kCounterTimer, [&](Board& b) {
    // Only the event is raised; the bits go on unchanged and no counter is programmed for it.
    b.events().raise(kCounterTimer, bits);
    return true;
  });
}

int waiting_threads(int board) {
  // Goes to with_board() directly, because catching the transfers up could raise events and end
  // the very waits being counted.
  return Emulator::instance().with_board(board, [](Board* b) { return b ? b->events().waiting() : 0; });
}

}  // namespace cv::emu
