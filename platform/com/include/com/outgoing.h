#pragma once
// Calls that one of our servers makes into its client (an engine's buffer hand-over, an event),
// counted per thread across every server in the process. A client may stop or release any of our
// objects from inside such a call; an object whose stop would join a worker first asks whether
// the calling thread is inside one, since that worker may itself be waiting inside its client for
// the thread that asked.

#include "com/types.h"

namespace com {

// Marks the calling thread as inside a call into a client for as long as it lives.
class COM_API OutgoingCall {
 public:
  OutgoingCall() noexcept;
  ~OutgoingCall();
  OutgoingCall(const OutgoingCall&) = delete;
  OutgoingCall& operator=(const OutgoingCall&) = delete;
};

// Whether the calling thread is inside a call into a client, of any server of the process.
COM_API bool InsideOutgoingCall() noexcept;

}  // namespace com
