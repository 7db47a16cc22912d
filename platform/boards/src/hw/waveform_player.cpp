/*
 * Holds the memories of the waveform player, filled either by whole tagged blocks or word by word
 * through commands. Both paths keep only the low 24 bits of a word, and reads by command see what
 * either path stored. A bounded history of blocks is kept beside the memories and does not affect
 * them.
 */
#include "waveform_player.h"

#include <algorithm>

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kDspWord = 0xFFFFFF;
constexpr std::uint32_t kSetShift = 26, kSetBits = 0x7;

// Copies the block into `memory` from `first`, as far as the memory reaches, without the tag.
void store(std::vector<std::uint32_t>& memory, std::size_t first, std::span<const std::uint32_t> block) {
  for (std::size_t i = 0; i < block.size() && first + i < memory.size(); ++i) memory[first + i] = block[i] & kDspWord;
}

}  // namespace

WaveformPlayer::WaveformPlayer()
    : parameters_(kParameterWords, 0), waveform_(kWaveformWords, 0), decay_(kDecayWords, 0) {}

// The first word's tag picks the memory, the parameter tag being tested first, so the block must
// not be empty. That word is stored too, cut to 24 bits.
void WaveformPlayer::load(std::span<const std::uint32_t> block, std::uint32_t set_words) {
  const std::uint32_t tag = block.front();
  if ((tag & kParameterTag) != 0) {
    store(parameters_, 0, block);
  } else if ((tag & kWaveformTag) != 0) {
    // Bits 26 to 28 number the set: set 2 with 1000 words per set starts at word 2000. What runs
    // past the end of the memory is dropped.
    const std::size_t set = (tag >> kSetShift) & kSetBits;
    store(waveform_, set * set_words, block);
  } else {
    store(decay_, 0, block);
  }
}

std::optional<WaveformPlayer::Place> WaveformPlayer::place_of(std::uint32_t command) {
  // The parameters lie inside the waveform memory's range of commands and take precedence.
  if (command >= kParameterCommand && command - kParameterCommand < kParameterWords)
    return Place{Memory::Parameters, command - kParameterCommand};
  // Comparing the offset rather than an end address keeps the sum from wrapping.
  if (command >= kWaveformCommand && command - kWaveformCommand < kWaveformWords)
    return Place{Memory::Waveform, command - kWaveformCommand};
  return std::nullopt;
}

bool WaveformPlayer::command_write(std::uint32_t command, std::uint32_t value) {
  const std::optional<Place> place = place_of(command);
  if (!place) return false;
  (place->memory == Memory::Parameters ? parameters_ : waveform_)[place->index] = value & kDspWord;
  return true;
}

std::optional<std::uint32_t> WaveformPlayer::command_read(std::uint32_t command) const {
  const std::optional<Place> place = place_of(command);
  if (!place) return std::nullopt;
  return (place->memory == Memory::Parameters ? parameters_ : waveform_)[place->index];
}

void WaveformPlayer::record(std::span<const std::uint32_t> block, std::uint32_t taken, bool loaded) {
  // Copies the words, since the span only borrows the caller's memory; the oldest blocks leave
  // once the limit is passed.
  blocks_.push_back({std::vector<std::uint32_t>(block.begin(), block.end()), taken, loaded});
  while (blocks_.size() > kBlocksKept) blocks_.pop_front();
}

}  // namespace cv::lvrt
