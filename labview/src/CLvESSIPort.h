// The ESSI ports of a board: the receive side on DigitalIn (handle board index + 0x200000 + 16 x
// port, or + 0x400000 for register access only), the transmit side on DigitalOut (board index +
// 0x100000 + 16 x port). Either side programs a port's control registers; streaming through the
// driver's digital transfers is for port 0 only: received words reach a ring that a reader
// worker counts, words to send leave from a ring the writes refill.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "CLvTask.h"
#include "LvOs.h"

namespace cvlv {

class CLvAnalogIn;
class CLvDigitalIO;

// The arguments of a configuration that shape the control words: each "choice" is 1 or 2, any
// other value keeps the bits the register had.
struct EssiSettings {
  std::uint8_t port = 0;
  std::uint8_t frame_rate_divider = 0;  // 0..30; above keeps the saved bits
  std::uint8_t choice_a1 = 0;
  std::uint8_t word_length = 0;  // 1..4
  std::uint8_t choice_b1 = 0, choice_b2 = 0;
  std::uint8_t frame_sync_length = 0;  // 1..4
  std::uint8_t choice_b3 = 0, choice_b4 = 0, choice_b5 = 0, choice_b6 = 0, choice_b7 = 0, choice_b8 = 0,
               choice_b9 = 0;
  std::uint8_t auto_restart = 0;  // 2: restart the transfer after a buffer error
};

// The bit-rate divider of control word A: the rate held to 16,114..16,500,000 Hz, divided from
// 4.125 MHz below that rate, from 33 MHz (with the prescaler-range bit) above.
struct EssiDivider {
  std::uint32_t divider = 0;
  std::uint32_t range_bit = 0;
  std::uint32_t actual_rate = 0;
};
EssiDivider EssiDividerFor(double bit_rate);
std::uint32_t EssiControlA(const EssiSettings& s, std::uint32_t saved, const EssiDivider& divider);
std::uint32_t EssiControlB(const EssiSettings& s, std::uint32_t saved);

class CLvESSIPort final : public CLvTask {
 public:
  static constexpr std::uint32_t kFrames = 16;
  static constexpr std::uint32_t kPortValues = 6;
  static constexpr std::uint32_t kDefaultPortValue = 0x2F;
  static constexpr std::uint32_t kEventMask = 0x24520;
  // Scans per frame beyond which the ring would not fit the 32-bit word counts.
  static constexpr std::uint32_t kMaxScansPerFrame = 1u << 20;

  CLvESSIPort(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter,
              CLvDigitalIO& digital_in, CLvAnalogIn& analog_in);
  ~CLvESSIPort() override;

  void TakeDescription(const CvAdapterInfo& info) override {
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
  }
  void StopWorker() override;

  bool Receives() const { return TaskKind() == CvSubsystem::DigitalIn; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }
  CLvDigitalIO& DigitalIn() const { return digital_in_; }
  CLvAnalogIn& AnalogIn() const { return analog_in_; }
  bool Configured() const { return configured_; }

  // Selector 0 (receive) or 1 (transmit), on the side it belongs to: programs the port and
  // sizes the ring. `handle` gets the task handle (0 for a bad port), `bit_rate` the actual
  // rate, `size` the rounded scans per frame, `ring_words` the ring's words.
  std::int32_t Configure(const EssiSettings& s, std::uint32_t& size, double& bit_rate, std::int32_t& handle,
                         std::int32_t& ring_words);
  // Any other selector, on the receive side: a handle for single register access only.
  std::int32_t ConfigureRegisterAccess(std::uint8_t port, std::int32_t& handle);

  std::int32_t Start();
  // `data` holds the caller's `count` words.
  std::int32_t Read(std::uint32_t& count, std::span<std::uint16_t> data);
  // Primes the whole ring from the caller's `count` words (zeros past them), then starts the
  // output; `count` becomes the ring's words.
  std::int32_t WriteInit(std::uint32_t& count, std::span<const std::uint16_t> data);
  std::int32_t Write(std::uint32_t& count, float timeout_seconds, std::span<const std::uint16_t> data);
  // One register of `port` (the port of the caller's handle, whichever side's it is).
  std::int32_t SingleRead(std::uint32_t port, std::uint32_t selector, std::uint32_t& value, std::uint32_t check);
  std::int32_t SingleWrite(std::uint32_t port, std::uint32_t selector, std::uint32_t value, std::uint32_t check);
  // Stops the reader, ends the transfer, lets go of the ring and the subsystem, and goes back to
  // the defaults.
  std::int32_t Clear();

  // What the reader and the reads share.
  std::uint32_t AvailableWords() const { return available_.load(std::memory_order_acquire); }
  std::int32_t ReaderError() const { return reader_.Result(); }
  bool ReaderRunning() const { return reader_.IsRunning(); }
  std::uint32_t Restarts() const { return restarts_.load(std::memory_order_acquire); }

 private:
  struct Half {
    std::uint32_t rate = 33'000;
    std::uint32_t transfer_config = 0;
    std::uint32_t buffer_bytes = 0;
    std::uint32_t scans_per_frame = 1024;
    std::uint16_t* buffer = nullptr;
    std::int32_t event_handle = kNoHandle;
    std::uint32_t blocks = 0;
    std::uint32_t words = 0;
    bool started = false;
    std::uint32_t RingWords() const { return buffer_bytes / 2; }
    std::span<std::uint16_t> Ring() const { return {buffer, buffer != nullptr ? RingWords() : 0u}; }
  };

  std::uint32_t Port() const { return (TaskHandle() & kHandleEssiPortStep) != 0 ? 1u : 0u; }
  bool StreamsOnPort0() const { return (TaskHandle() & kHandleEssiPortStep) == 0; }
  void ProgramPort(std::uint32_t word_a, std::uint32_t word_b);
  // Reads the port's status register (throws ECorvane).
  bool StatusHas(std::uint32_t port, std::uint32_t bit) const;
  void InitReceiveTransfer();
  void RestartReceiveTransfer();
  static std::int32_t ReaderRoutine(void* self);
  std::int32_t RunReader();
  void StopTransfer();
  // Undoes what a start that failed had done.
  void UndoStart(bool reader_started, bool initialised, void* ring);
  void ResetFields();

  CLvDigitalIO& digital_in_;
  CLvAnalogIn& analog_in_;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;

  bool configured_ = false;
  std::uint32_t control_a_ = 0;
  std::uint32_t control_b_ = 0;
  std::array<std::uint32_t, kPortValues> port_values_{};
  Half half_;
  std::atomic<bool> auto_restart_{false};  // read by the reader; a reconfiguration may change it
  std::atomic<std::uint32_t> available_{0};
  std::atomic<std::uint32_t> restarts_{0};
  // Serialises the reader's restart of the transfer with the stop that ends the reader.
  std::mutex transfer_lock_;
  // Last: a destroyed task joins its reader before what the reader uses goes.
  CLvWorker reader_;
};

}  // namespace cvlv
