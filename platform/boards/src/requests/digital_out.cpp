// Digital-output requests and the DIO command interface (1012-1019).
#include <algorithm>
#include <iterator>
#include <type_traits>

#include "common.h"

namespace cv::lvrt {
namespace digital_out_requests {

// Serves as the unit accessor of the kept row in the table; the handlers reach the unit through
// hw() themselves.
DigitalUnit& digital(Call& call) { return hw(call).digital; }

int write(Call& call) {
  hw(call).digital.write_output(call.fields<Request::DOutWrite>().value);
  return kDrvOk;
}
int reset(Call& call) {
  // Goes through the same call as a normal write of 0, so a reset has whatever effects an output
  // write has.
  hw(call).digital.write_output(0);
  return kDrvOk;
}

// The address is the 24-bit command.
int command_write(Call& call) {
  const RegisterRecord& r = call.fields<Request::DioCmdWrite>();
  // Checked before the hardware is reached, so a refused command changes nothing.
  if (r.address >= kDioCommandLimit) return kDrvBadArgument;
  dio_command_write(hw(call), traits(call), r.address, r.value);
  return kDrvOk;
}
int command_read(Call& call) {
  RegisterRecord& r = call.fields<Request::DioCmdRead>();
  if (r.address >= kDioCommandLimit) return kDrvBadArgument;
  // The result goes back in the record that brought the address; on a refused address its value is
  // left alone.
  r.value = dio_command_read(hw(call), traits(call), r.address);
  return kDrvOk;
}

int set_interrupt_masks(Call& call) {
  const InterruptMaskRecord& r = call.fields<Request::DioSetIntrMask>();
  // The record's array sets the length, so interrupt_masks must have room for at least as many
  // entries.
  std::copy(std::begin(r.masks), std::end(r.masks), hw(call).digital.interrupt_masks.begin());
  return kDrvOk;
}
// The port values latched at the last interrupt and the bits that changed.
int get_interrupt_data(Call& call) {
  InterruptDataRecord& r = call.fields<Request::DioGetIntrData>();
  // The unit is only read here, so the latched data stays and a second request can fetch it again.
  const DigitalUnit& d = hw(call).digital;
  // Stops the build if the record and the unit disagree on the number of port values. The changes
  // are copied without such a check, so r.changes must be kept as long as interrupt_changes.
  static_assert(std::extent_v<decltype(r.values)> == std::tuple_size_v<decltype(d.interrupt_values)>);
  std::copy(d.interrupt_values.begin(), d.interrupt_values.end(), r.values);
  std::copy(d.interrupt_changes.begin(), d.interrupt_changes.end(), r.changes);
  return kDrvOk;
}
int dma_set(Call& call) {
  const DmaRecord& r = call.fields<Request::DioDmaSet>();
  // As with the masks, the record decides how many settings are copied and the unit's array must
  // not be shorter.
  std::copy(std::begin(r.settings), std::end(r.settings), hw(call).digital.dma.begin());
  return kDrvOk;
}

// A new request of this family needs a row here, since the table is all that
// digital_out_handlers() hands out.
constexpr Handler kHandlers[] = {
    standard(Request::DOutWrite, write),
    bare(Request::DOutReset, reset),
    standard(Request::DioCmdWrite, command_write),
    standard(Request::DioCmdRead, command_read),
    standard(Request::DioSetIntrMask, set_interrupt_masks),
    standard(Request::DioGetIntrData, get_interrupt_data),
    kept<Request::DioIntrEnable, &EnableRecord::enable, digital, &DigitalUnit::interrupt_enable>(),
    standard(Request::DioDmaSet, dma_set),
};

}  // namespace digital_out_requests

std::span<const Handler> digital_out_handlers() { return digital_out_requests::kHandlers; }

}  // namespace cv::lvrt
