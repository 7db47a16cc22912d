#include "com/outgoing.h"

namespace com {
namespace {
// One count a thread for the whole process: this library is the one every server links.
thread_local unsigned tOutgoing = 0;
}  // namespace

OutgoingCall::OutgoingCall() noexcept { ++tOutgoing; }
OutgoingCall::~OutgoingCall() { --tOutgoing; }
bool InsideOutgoingCall() noexcept { return tOutgoing != 0; }

}  // namespace com
