// Digital-output requests and the DIO command interface (1012-1019).
#include <algorithm>

#include "common.h"

namespace cv::lvrt {
namespace {

DigitalUnit& digital(Call& call) { return hw(call).digital; }

int write(Call& call) {
  hw(call).digital.write_output(call.word(0));
  return kDrvOk;
}
int reset(Call& call) {
  hw(call).digital.write_output(0);
  return kDrvOk;
}

// w0 the 24-bit command, w1 the value (in for a write, out for a read).
int command_write(Call& call) {
  if (call.word(0) >= kDioCommandLimit) return kDrvBadArgument;
  dio_command_write(hw(call), traits(call), call.word(0), call.word(1));
  return kDrvOk;
}
int command_read(Call& call) {
  if (call.word(0) >= kDioCommandLimit) return kDrvBadArgument;
  call.word(1) = dio_command_read(hw(call), traits(call), call.word(0));
  return kDrvOk;
}

int set_interrupt_masks(Call& call) {
  std::copy_n(call.words().w, 8, hw(call).digital.interrupt_masks.begin());
  return kDrvOk;
}
// w0..w7 the port values latched at the last interrupt, w8..w15 the bits that changed.
int get_interrupt_data(Call& call) {
  const DigitalUnit& d = hw(call).digital;
  std::copy(d.interrupt_values.begin(), d.interrupt_values.end(), call.words().w);
  std::copy(d.interrupt_changes.begin(), d.interrupt_changes.end(), call.words().w + 8);
  return kDrvOk;
}
int dma_set(Call& call) {
  std::copy_n(call.words().w, 3, hw(call).digital.dma.begin());
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    standard(Request::DOutWrite, write),
    bare(Request::DOutReset, reset),
    standard(Request::DioCmdWrite, command_write),
    standard(Request::DioCmdRead, command_read),
    standard(Request::DioSetIntrMask, set_interrupt_masks),
    standard(Request::DioGetIntrData, get_interrupt_data),
    standard(Request::DioIntrEnable, keep<digital, &DigitalUnit::interrupt_enable>),
    standard(Request::DioDmaSet, dma_set),
};

}  // namespace

std::span<const Handler> digital_out_handlers() { return kHandlers; }

}  // namespace cv::lvrt
