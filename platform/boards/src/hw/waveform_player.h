// The memory of the waveform player that the DSP of analog-output boards runs, and the record of
// every block the output FIFO request (823) was given. A block whose first word carries a tag in
// bits 29-31 is a load of the player's memory, not FIFO data: 0x80000000 the parameter block,
// 0x40000000 the waveform memory (bits 26-28 a set number: the block starts at set x the words
// of one set), 0x20000000 the decay table. DIO command words reach the memory word by word: the
// parameters at 0x10E100, the waveform memory at 0x100000. The DSP keeps 24-bit words.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace cv::lvrt {

class WaveformPlayer {
 public:
  static constexpr std::uint32_t kParameterTag = 0x80000000, kWaveformTag = 0x40000000, kDecayTag = 0x20000000;
  static constexpr std::uint32_t kTagBits = 0xE0000000;
  static constexpr std::size_t kParameterWords = 3200, kWaveformWords = 65536, kDecayWords = 4096;
  static constexpr std::uint32_t kWaveformCommand = 0x100000, kParameterCommand = 0x10E100;
  static constexpr std::size_t kBlocksKept = 64;

  struct Block {
    std::vector<std::uint32_t> words;  // as the request carried them
    std::uint32_t taken = 0;
    bool loaded = false;  // a load of the player's memory
  };

  WaveformPlayer();

  [[nodiscard]] static bool is_load(std::span<const std::uint32_t> block) {
    return !block.empty() && (block.front() & kTagBits) != 0;
  }
  // Loads a tagged block; `set_words` is the player's N x channels (what one set takes).
  void load(std::span<const std::uint32_t> block, std::uint32_t set_words);
  // False when the command is not one of the memory's.
  [[nodiscard]] bool command_write(std::uint32_t command, std::uint32_t value);
  [[nodiscard]] std::optional<std::uint32_t> command_read(std::uint32_t command) const;

  void record(std::span<const std::uint32_t> block, std::uint32_t taken, bool loaded);
  [[nodiscard]] const std::deque<Block>& blocks() const { return blocks_; }
  void clear_blocks() { blocks_.clear(); }

  [[nodiscard]] const std::vector<std::uint32_t>& parameters() const { return parameters_; }
  [[nodiscard]] const std::vector<std::uint32_t>& waveform() const { return waveform_; }
  [[nodiscard]] const std::vector<std::uint32_t>& decay() const { return decay_; }

 private:
  enum class Memory { Parameters, Waveform };
  struct Place {
    Memory memory;
    std::size_t index;
  };
  [[nodiscard]] static std::optional<Place> place_of(std::uint32_t command);

  std::vector<std::uint32_t> parameters_, waveform_, decay_;
  std::deque<Block> blocks_;
};

}  // namespace cv::lvrt
