// The poll's reader and prober threads as the library knows them: started, and recorded so
// that its teardown sees every one of them gone before the unmap (docs/lifetime.md, "The
// poll's timer and its threads").
#pragma once

#include <functional>
#include <memory>

#include "platform/library_thread.h"

struct StartedPollThread {
    std::shared_ptr<LibraryThread> thread;  // null when it could not be created
    bool entered = false;                   // it came up within the bound
};

// Starts `body` on a library thread of its own and waits, boundedly, until it is inside its
// loop. Once created it is recorded for the teardown, which tells it to end through
// `askToEnd`. One that did not come up in time may still come up later: the caller tells
// it to end, and it then finds itself told.
StartedPollThread startPollThread(LibraryThreadBody body, std::function<void()> askToEnd);

// Stands for every poll thread the library has started while it is loaded: the one object
// of this type is a static of the plug-in's module, defined before the instances can be
// destroyed by the teardown. In programs without the module (the portable tests) nothing
// unloads and nothing is recorded.
class PollReaderThreads {
public:
    PollReaderThreads();
    // At unload, after every instance has gone: tells each such thread still running to
    // end and waits for it to leave the library's code, 400 ms for all of them together
    // and a grace after that; a thread still there then is ended, and reported.
    ~PollReaderThreads();
    PollReaderThreads(const PollReaderThreads&) = delete;
    PollReaderThreads& operator=(const PollReaderThreads&) = delete;
};
