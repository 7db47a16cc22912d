// The threads' message queues, one set per process as the system keeps them (a shared library of
// its own, whereas the rest of this run time is carried by each deliverable): what one thread
// sends another runs on that other thread when it processes its messages, in the order sent. A
// host's or a window program's message loop processes them; a thread that never does leaves its
// senders waiting until they give up.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#define VCL_MESSAGES_API __attribute__((visibility("default")))

namespace vcl {

// Runs `message` on `thread` when that thread next processes its messages and waits until it has
// run: true, with whatever it threw thrown again here. Gives up once `abandon` holds (asked at
// once and after every WakeSenders, under the queues' lock, so it must only read a flag): false,
// and a message not begun by then never runs; one under way is waited for. Sent to the calling
// thread itself, the message runs at once.
VCL_MESSAGES_API bool SendThreadMessage(std::thread::id thread, const std::function<void()>& message,
                                        const std::function<bool()>& abandon);
// Makes every waiting sender ask its `abandon` again (after a stop flag was set).
VCL_MESSAGES_API void WakeSenders();

// Watches the calling thread's end (once asked, until that thread ends): from then on a message
// sent to it is given up at once (false), and so is one waiting for it as it ends.
VCL_MESSAGES_API void WatchThreadEnd();
// Whether a watched thread of that id has ended (and none of that id is watched since).
VCL_MESSAGES_API bool ThreadEnded(std::thread::id thread);

// Runs the messages waiting for the calling thread, oldest first, and those sent while they run;
// returns how many ran.
VCL_MESSAGES_API int ProcessMessages();
// Waits until a message waits for the calling thread (true) or the time has passed (false).
VCL_MESSAGES_API bool WaitMessage(std::chrono::milliseconds timeout);
// The messages waiting for `thread` and not begun.
VCL_MESSAGES_API std::size_t PendingMessages(std::thread::id thread);

}  // namespace vcl
