// The control interface's probes of what reached the analog outputs as blocks: the output FIFO
// request's blocks and the waveform player's memory.
#include "control_access.h"
#include "corvane/emulator_control.h"

namespace cv::emu {

std::vector<OutputBlock> analog_output_blocks(int board) {
  return with_hardware(board, std::vector<OutputBlock>{}, [](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    std::vector<OutputBlock> blocks;
    for (const lvrt::WaveformPlayer::Block& b : h.player.blocks()) blocks.push_back({b.words, b.taken, b.loaded});
    return blocks;
  });
}

bool clear_analog_output_blocks(int board) {
  return with_hardware(board, false, [](lvrt::Hardware& h, const lvrt::ModelTraits&) {
    h.player.clear_blocks();
    return true;
  });
}

std::optional<WaveformMemory> waveform_memory(int board) {
  return with_hardware(board, std::optional<WaveformMemory>{},
                       [](lvrt::Hardware& h, const lvrt::ModelTraits& t) -> std::optional<WaveformMemory> {
                         if (t.board_class != CvClassAnalogOut) return std::nullopt;
                         return WaveformMemory{h.player.parameters(), h.player.waveform(), h.player.decay()};
                       });
}

}  // namespace cv::emu
