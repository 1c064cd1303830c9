// The one path for a failure the library lives with but that changes what it does: the
// sender thread that could not be made (then nothing reaches any window), a wait for it that
// failed, a message that no window took, messages that the unload gave up on because a window
// did not answer in time, and those it sent without seeing them handled. The first failure
// of each kind while the library is loaded is reported; later ones of that kind are not, so
// that a window that went away does not fill the trace with a line per message.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"
#include "platform/window_handle.h"

enum class FailureKind : int {
    SenderNotCreated,
    SenderStartWaitFailed,
    MessageNotDelivered,
    // `count` messages at unload that were never sent (or whose send failed). `window` is
    // the first of them's.
    UndeliveredAtUnload,
    // `count` messages at unload that were sent and given up on before their handler
    // returned: the window may still read them, or be reading them. `window` is the first's.
    UnconfirmedAtUnload,
    // `count` of a plug-in's threads that the unload ended where they stood, after their
    // bound and its grace; `systemError` of them inside a driver call.
    ThreadsEndedAtUnload,
    Count
};

// Writes the failure to the system's debug output at once (a debugger shows it even when
// nothing can be sent) and keeps it for the trace. Touches no window and takes no lock, so it
// is safe on any thread, the sender's and the loader's included. `window` is the one a
// message was for, where there is one; `count` how many messages, where it counts them.
void reportFailure(FailureKind kind, std::uint32_t systemError, WindowHandle window = 0, std::uint32_t count = 0);

// Sends each failure reported since the last call to the trace viewer, once. Called at the
// start of every export, on the host's thread, where looking for the viewer cannot meet an
// unload: the viewer search may send messages to the host's own windows.
void traceReportedFailures();

// The line a failure is reported with.
BString failureText(FailureKind kind, std::uint32_t systemError, WindowHandle window, std::uint32_t count = 0);
