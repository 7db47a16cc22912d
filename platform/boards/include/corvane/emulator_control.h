// The emulated driver's control interface for tests and tools: choose the boards, drive the
// clock, read what was requested, make requests fail, and look at a board's state.
// Nothing here is part of the driver-access interface that the board API uses.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/cv_lvrt.h"

namespace cv::emu {

// Codes under which cv_io_open and cv_io_close appear in the log and take injected faults
// (request codes start at 514).
inline constexpr int kOpenCode = 1;
inline constexpr int kCloseCode = 2;

// --- Board set -------------------------------------------------------------------------------
// Replaces the board set as CORVANE_BOARDS would ("0x111,0x14B:serial=123456"; "" = no board),
// keeping the state directory. Every open context is dropped (later requests on it answer
// kDrvNotOpen) and every reservation released. Entries that cannot be used are reported on
// standard error and skipped.
CV_LVRT_API void configure_boards(std::string_view board_set);
// Back to the start-up state: boards from CORVANE_BOARDS, state directory from
// CORVANE_STATE_DIR, empty log, no faults, real clock.
CV_LVRT_API void reset();
CV_LVRT_API int board_count();
CV_LVRT_API std::uint32_t board_model(int board);  // 0 when there is no such board
CV_LVRT_API std::string board_serial(int board);   // the factory serial; "" when none
CV_LVRT_API std::string state_dir();

// --- Clock -----------------------------------------------------------------------------------
// With the manual clock, emulator time moves only by advance_clock, which returns once every
// running transfer has produced what was due by the new time and its events are raised.
CV_LVRT_API void use_manual_clock(bool manual);
CV_LVRT_API void advance_clock(std::chrono::nanoseconds step);
CV_LVRT_API std::chrono::nanoseconds clock_now();

// --- Request log -----------------------------------------------------------------------------
inline constexpr std::uint32_t kNoContext = 0xFFFFFFFF;  // kind and board of an unopened context
inline constexpr std::size_t kLoggedWords = 4;
inline constexpr std::size_t kLogCapacity = 65536;  // the oldest entries go first

struct LoggedRequest {
  int code = 0;                // request code, kOpenCode or kCloseCode
  std::uint32_t kind = kNoContext;
  std::uint32_t board = kNoContext;
  int size = 0;                // record size as given
  std::array<std::uint32_t, kLoggedWords> words{};  // the first record words as sent
  int result = 0;
};

CV_LVRT_API std::vector<LoggedRequest> request_log();
// The CPU time the boards have spent making the elements of input transfers, all threads
// together, since the process began: the emulator's own share of an acquisition's cost.
CV_LVRT_API std::chrono::nanoseconds production_cpu();
// The emulator's whole cost: every CPU second of the threads it runs itself (pacing, frames,
// events, waits), and what it spent producing elements on its callers' threads.
CV_LVRT_API std::chrono::nanoseconds emulator_cpu();
// How often the emulator's pacing thread has woken to bring the boards up to real time. It wakes
// only for deadlines no blocked wait meets itself (a wait on a board's events brings the board up
// to its frames and time-outs on its own thread), so while a client waits it stays asleep.
CV_LVRT_API std::uint64_t pacing_rounds();
CV_LVRT_API void clear_request_log();

// --- Fault injection -------------------------------------------------------------------------
inline constexpr int kEveryTime = -1;
// The request `code` (or kOpenCode, kCloseCode) answers `result` without being carried out,
// every time or the next `times` times. A faulted close still closes the context.
CV_LVRT_API void inject_fault(int code, int result, int times = kEveryTime);
CV_LVRT_API void clear_faults();

// --- Probes ----------------------------------------------------------------------------------
// The board's EEPROM image as stored now (512 words); empty when there is no such board.
CV_LVRT_API std::vector<std::uint16_t> eeprom_image(int board);
// How often this process has opened, or tried to open, the state directory's counter of EEPROM
// writes, which cv_io_generation follows: until some process writes an EEPROM there, the
// counter's file is looked for at most once a millisecond, however often the number is asked.
CV_LVRT_API std::uint64_t description_counter_looks();

enum class Holder { None, ThisProcess, OtherProcess };
struct ReservationProbe {
  Holder holder = Holder::None;
  const CvIoContext* context = nullptr;  // the holding context when held in this process
};
// Who holds subsystem `kind` of `board`. BoardLevel is shared and never shows a holder.
CV_LVRT_API ReservationProbe reservation(int board, std::uint32_t kind);


// --- Analog-input signals ----------------------------------------------------------------------
// What each analog input sees. A sample's value is a function of the board, the channel and the
// sample index alone (the number of the scan it belongs to since the input's last reset or start
// trigger), so content never depends on timing. Values are in volts before the board's range and
// coding are applied; they clip at the ends of the range. Dc shows `offset`; Noise is a
// deterministic hash of (board, channel, index) scaled to +-amplitude around `offset`.
enum class Waveform { Sine, Dc, Square, Triangle, Noise };
struct AnalogSignal {
  Waveform waveform = Waveform::Sine;
  double amplitude = 1.0;   // volts, peak
  double offset = 0.0;      // volts
  double period = 100.0;    // samples per cycle
  double phase = 0.0;       // fraction of a cycle at sample 0
};
inline constexpr int kAnalogInputChannels = 64;  // channels 0..63 of any board
// The factory signal of a channel: a sine of 1 V + 0.5 V x (channel % 8) peak with a period of
// 100 x (channel % 4 + 1) samples; noise nowhere.
CV_LVRT_API AnalogSignal default_signal(int channel);
// False when there is no such board or channel.
CV_LVRT_API bool set_analog_signal(int board, int channel, const AnalogSignal& signal);
// The value in volts that channel `channel` shows at `index` (loopback aside).
CV_LVRT_API double analog_signal_volts(int board, int channel, std::uint64_t index);
// With loopback on, analog input c reads the present output of analog output c % (outputs).
CV_LVRT_API bool set_analog_loopback(int board, bool on);
// An external start trigger for an analog input armed with an external start trigger.
CV_LVRT_API bool trigger_analog_input(int board);

// --- Analog outputs ----------------------------------------------------------------------------
// Present output codes per channel and their voltages (empty when there is no such board).
CV_LVRT_API std::vector<std::uint32_t> analog_output_codes(int board);
CV_LVRT_API std::vector<double> analog_output_volts(int board);

// --- Digital I/O -------------------------------------------------------------------------------
inline constexpr int kDioBanks = 8;
struct DigitalProbe {
  std::uint32_t output_word = 0;        // digital output (multifunction and analog-output boards)
  std::uint32_t input_word = 0;         // what a digital-input read returns now
  std::uint32_t latched_change = 0;     // input word at the last detected change
  std::array<std::uint16_t, kDioBanks> bank_output{};  // output latches of the DIO banks
  std::array<std::uint16_t, kDioBanks> bank_input{};   // what each bank's pins show now
  std::uint8_t output_banks = 0;        // bit b: bank b drives its pins
  std::uint8_t prop_banks = 0;          // bit b: bank b's prop enable is on
  std::uint8_t external_latch_halves = 0;  // bit 0: banks 0-3, bit 1: banks 4-7
  std::array<std::uint32_t, 8> interrupt_masks{};
  std::uint32_t interrupt_enable = 0;
  std::array<std::uint32_t, 3> dma{};
  bool loopback = true;
};
CV_LVRT_API std::optional<DigitalProbe> digital_state(int board);
// Loopback (on by default): digital output to digital input on multifunction and analog-output
// boards; on digital boards an input bank b reads output bank b ^ 4 when that bank drives.
CV_LVRT_API bool set_digital_loopback(int board, bool on);
// What the pins of an input show when loopback does not feed them: port 0 is the digital input
// word of multifunction and analog-output boards, ports 0..7 the banks of digital boards.
CV_LVRT_API bool set_digital_input(int board, int port, std::uint32_t value);
// A scripted input: each digital-input read (request 914) takes the next of `words`, masked to
// the input lines, whatever the pins show; once they are used up the pins count again. An empty
// list ends a script. Change detection does not see scripted words.
CV_LVRT_API bool script_digital_input(int board, std::vector<std::uint32_t> words);
// The input status a digital board reports (bit 0x40: a timed sequence passed steps); false on
// other boards, whose status is their change latch.
CV_LVRT_API bool set_digital_input_status(int board, std::uint32_t status);
// A digital-input interrupt: stores what the interrupt data then reads (the eight port values
// and the bits that changed) and raises the interrupt event (bit 0x1 on the digital input), which
// only an armed wait keeps.
CV_LVRT_API bool raise_digital_interrupt(int board, const std::array<std::uint32_t, 8>& values,
                                         const std::array<std::uint32_t, 8>& changes);
// Sets what a DIO command word that no facility decodes reads back (a reading the DSP left there).
CV_LVRT_API bool preset_dio_command(int board, std::uint32_t command, std::uint32_t value);
// The external latch strobe: halves with the external latch enabled capture their banks.
CV_LVRT_API bool strobe_external_latch(int board);
// A DIO command word's stored value (commands that no facility decodes keep what was written).
CV_LVRT_API std::optional<std::uint32_t> dio_command_value(int board, std::uint32_t command);

// --- Calibration DACs --------------------------------------------------------------------------
// Byte of DAC `dac` (0..7) on chip `chip` (0..7) at index chip * 8 + dac; power-on values come
// from the EEPROM's calibration bytes 42..105.
CV_LVRT_API std::optional<std::array<std::uint8_t, 64>> calibration_dacs(int board);

// --- 82C54 counters ----------------------------------------------------------------------------
struct CounterProbe {
  std::uint16_t count = 0;      // the counting element now
  std::uint32_t initial = 0;    // count loaded (65536 for a load of 0 in binary)
  std::uint8_t mode = 0;        // 0..5
  bool bcd = false;
  bool output = false;
  bool gate = false;
  bool measuring = false;       // frequency measurement busy
};
CV_LVRT_API std::optional<CounterProbe> counter_state(int board, int counter);
// The signal on a counter's external clock input, in Hz (0: none; the default).
CV_LVRT_API bool set_counter_input(int board, int counter, double hz);
// The level of a counter's external gate input (high by default).
CV_LVRT_API bool set_counter_gate(int board, int counter, bool high);
// A counter-timer interrupt: raises the events `bits` on the counter-timer, which only an armed
// wait keeps.
CV_LVRT_API bool raise_counter_event(int board, std::uint32_t bits);

// --- DSP registers -----------------------------------------------------------------------------
// Registers 0 (firmware word), 1 (firmware revision) and 2 (program base) read-only to the
// driver's requests; the preset sets any register. nullopt: no board or address >= 2^24.
CV_LVRT_API std::optional<std::uint32_t> dsp_register(int board, std::uint32_t address);
CV_LVRT_API bool preset_dsp_register(int board, std::uint32_t address, std::uint32_t value);

// --- DSP timers, ESSI ports, PXI routing ---------------------------------------------------------
// The TIO input of DSP timer `timer` (0..2): a square wave of `hz` (0: none, the default), which
// the event-counter, width and period modes and the prescaler (source 1..3) see; and single
// edges on it. dsp_register reads the timer registers as they stand now.
CV_LVRT_API bool set_dsp_timer_input(int board, int timer, double hz);
CV_LVRT_API bool pulse_dsp_timer_input(int board, int timer, std::uint32_t edges);

struct EssiProbe {
  std::uint32_t control_a = 0, control_b = 0, status = 0, receive = 0;
  std::uint32_t pin_control = 0, pin_direction = 0, pin_data = 0;
  std::vector<std::uint32_t> sent;  // words that went out while loopback was off
  bool loopback = true;
};
// ESSI port `port` (0 or 1); reading it changes nothing.
CV_LVRT_API std::optional<EssiProbe> essi_state(int board, int port);
// Loopback (on by default): a word a port sends arrives in the same port's receiver.
CV_LVRT_API bool set_essi_loopback(int board, bool on);
// A word arriving at a port's receiver from outside; false without the board or with the
// receiver off.
CV_LVRT_API bool essi_receive(int board, int port, std::uint32_t word);

inline constexpr int kPxiRoutingValues = 5;
struct PxiRoutingProbe {
  std::array<std::uint32_t, kPxiRoutingValues> values{};  // as written since the last reset
  int written = 0;  // writes since the last reset (past the fifth they are dropped)
  int resets = 0;   // resets since power-on
};
CV_LVRT_API std::optional<PxiRoutingProbe> pxi_routing(int board);

// --- Asynchronous transfers -------------------------------------------------------------------
// The external clock of the transfers that channels of kind `kind` run, in scans per second
// (0: none, the default; a transfer on an external clock then ends with the driver's time-out;
// at most 1e9).
CV_LVRT_API bool set_external_clock(int board, std::uint32_t kind, double scans_per_second);
// The external start trigger of the transfers of kind `kind` that wait for one; false when none
// waits.
CV_LVRT_API bool fire_start_trigger(int board, std::uint32_t kind);
// The external stop trigger of the running transfers of kind `kind` whose configuration takes
// one: each stops after its post-trigger scans (the init's w4) with eAcqStopped | 0x2; false
// when none takes it.
CV_LVRT_API bool fire_stop_trigger(int board, std::uint32_t kind);
// How long a started transfer may go without its clock or trigger before the driver stops it
// with eTimeout | eAcqStopped (10 s of emulator time by default).
CV_LVRT_API bool set_transfer_timeout(int board, std::chrono::nanoseconds timeout);
// What the board's output transfers of kind `kind` took from their driver buffers, oldest first
// (the latest 2^20 words): analog-output words as the buffer held them, digital-output values.
CV_LVRT_API std::vector<std::uint32_t> transfer_output(int board, std::uint32_t kind);
CV_LVRT_API bool clear_transfer_output(int board, std::uint32_t kind);
// The scans the board's input transfers of kind `kind` hold ready that their readers have not
// taken yet (through the buffer-state request), so that a test can move the manual clock on by
// what was read rather than by the passing of real time.
CV_LVRT_API std::uint64_t input_scans_waiting(int board, std::uint32_t kind);
// Raises user events on kind `kind` as the board would (a conversion or data error, say);
// only armed bits are kept, as with any event.
CV_LVRT_API bool raise_user_events(int board, std::uint32_t kind, std::uint32_t events);
// How many event waits (request 516) are blocked on the board now: lets a test see that a
// thread has reached its wait, without sleeping.
CV_LVRT_API int waiting_threads(int board);

}  // namespace cv::emu

// --- Analog-output blocks and the waveform player -------------------------------------------------
namespace cv::emu {

// One block the output FIFO request (823) was given, as it carried it, and the values taken.
// On analog-output boards a block whose first word has a tag in bits 29-31 loads the waveform
// player's memory instead (`loaded`; the whole block is taken).
struct OutputBlock {
  std::vector<std::uint32_t> words;
  std::uint32_t taken = 0;
  bool loaded = false;
};
// The latest 64 blocks, oldest first (empty without the board).
CV_LVRT_API std::vector<OutputBlock> analog_output_blocks(int board);
CV_LVRT_API bool clear_analog_output_blocks(int board);

// The waveform player's memory of an analog-output board, without the tags, 24-bit words: the
// parameter block (3200 words, DIO commands 0x10E100 on), the waveform memory (65536 words,
// commands 0x100000 on) and the decay table (4096 words). nullopt on other boards.
struct WaveformMemory {
  std::vector<std::uint32_t> parameters, waveform, decay;
};
CV_LVRT_API std::optional<WaveformMemory> waveform_memory(int board);

}  // namespace cv::emu
