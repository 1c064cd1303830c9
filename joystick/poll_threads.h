// The poll's reader and prober threads as the library knows them: started, and recorded so
// that its teardown sees every one of them gone before the unmap (docs/lifetime.md, "The
// poll's timer and its threads").
#pragma once

#include <functional>

#include "joystick/teardown_threads.h"
#include "platform/library_thread.h"

// Starts a poll thread (TeardownThreads::start).
TeardownThreads::Started startPollThread(LibraryThreadBody body, std::function<void()> askToEnd);

// Stands for every poll thread the library has started while it is loaded: the one object of
// this type is a static of the plug-in's module, defined before the instances can be
// destroyed by the teardown.
class PollReaderThreads {
public:
    PollReaderThreads();
    // At unload, after every instance has gone (TeardownThreads::endAllAtUnload).
    ~PollReaderThreads();
    PollReaderThreads(const PollReaderThreads&) = delete;
    PollReaderThreads& operator=(const PollReaderThreads&) = delete;
};
