// Driver buffers, user events and the asynchronous transfers (523-553; the wait, 516, is served
// by the emulator itself, since it must block with no lock held). Transfers belong to the
// channel they were initialised on and raise their events on that channel's kind.
#include "common.h"

namespace cv::lvrt {
namespace transfer_requests {

TransferEngine& engine(Call& call) { return call.board->transfers(); }
EventHub& hub(Call& call) { return call.board->events(); }

// The kind word of the event requests: a kind, possibly with the interrupt-source flag.
std::optional<std::uint32_t> kind_of(std::uint32_t word) {
  const std::uint32_t kind = word & ~events::kKindSourceFlag;
  if (kind > kLastSubsystem) return std::nullopt;
  return kind;
}

// The driver buffer's address goes back in the record.
int register_buffer(Call& call) {
  RegisterBufferRecord& r = call.fields<Request::RegisterBuffer>();
  const BufferGeometry g{r.scan_size, r.scans_per_frame, r.frames, r.mode, r.kind};
  void* address = nullptr;
  const int rc = engine(call).register_buffer(call.context, g, &address);
  if (rc == kDrvOk) r.buffer.set(address);
  return rc;
}

int unregister_buffer(Call& call) {
  return engine(call).unregister_buffer(call.context, call.fields<Request::UnregisterBuffer>().kind, hw(call),
                                        now(call));
}

int set_events(Call& call) {
  const UserEventsRecord& r = call.fields<Request::SetUserEvents>();
  const std::optional<std::uint32_t> kind = kind_of(r.kind);
  if (!kind) return kDrvBadArgument;
  hub(call).bind(call.context, *kind);
  hub(call).arm(*kind, r.events);
  engine(call).refire(*kind);
  return kDrvOk;
}

int clear_events(Call& call) {
  const UserEventsRecord& r = call.fields<Request::ClearUserEvents>();
  const std::optional<std::uint32_t> kind = kind_of(r.kind);
  if (!kind) return kDrvBadArgument;
  hub(call).disarm(*kind, r.events);
  hub(call).wake(call.context);
  return kDrvOk;
}

int get_events(Call& call) {
  UserEventsRecord& r = call.fields<Request::GetUserEvents>();
  const std::optional<std::uint32_t> kind = kind_of(r.kind);
  if (!kind) return kDrvBadArgument;
  r.events = hub(call).take(*kind);
  return kDrvOk;
}

// The transfers were brought up to now before this handler ran; what is left is the partial frame.
int immediate_update(Call& call) {
  engine(call).publish_partial();
  return kDrvOk;
}

template <Flow F, Request code>
int init(Call& call) {
  return engine(call).init(call.context, call.opened.kind, F, call.fields<code>());
}
template <Flow F>
int start(Call& call) {
  const int rc = engine(call).start(call.context, F, hw(call), now(call));
  if (rc == kDrvOk) call.emulator.deadlines_moved(*call.board);
  return rc;
}
template <Flow F>
int stop(Call& call) {
  return engine(call).stop(call.context, F, hw(call), now(call));
}
template <Flow F>
int term(Call& call) {
  return engine(call).term(call.context, F, hw(call), now(call));
}

int buffer_state(Call& call) { return engine(call).buffer_state(call.context, call.record.buf_state); }

constexpr Handler kHandlers[] = {
    standard(Request::RegisterBuffer, register_buffer),
    standard(Request::UnregisterBuffer, unregister_buffer),
    standard(Request::SetUserEvents, set_events),
    standard(Request::ClearUserEvents, clear_events),
    standard(Request::GetUserEvents, get_events),
    bare(Request::ImmediateUpdate, immediate_update),
    standard(Request::InputAsyncInit, init<Flow::Input, Request::InputAsyncInit>),
    bare(Request::InputAsyncTerm, term<Flow::Input>),
    bare(Request::InputAsyncStart, start<Flow::Input>),
    bare(Request::InputAsyncStop, stop<Flow::Input>),
    standard(Request::OutputAsyncInit, init<Flow::Output, Request::OutputAsyncInit>),
    bare(Request::OutputAsyncTerm, term<Flow::Output>),
    bare(Request::OutputAsyncStart, start<Flow::Output>),
    bare(Request::OutputAsyncStop, stop<Flow::Output>),
    {Request::BufferState, RecordSize::BufState, true, buffer_state},
};

}  // namespace transfer_requests

std::span<const Handler> transfer_handlers() { return transfer_requests::kHandlers; }

}  // namespace cv::lvrt
