// Library threads of one kind (the poll's, the motors') that the library's teardown must see
// gone before the unmap: started and recorded while the library is loaded, waited for at
// unload and, past the bounds, ended as the last resort and reported (docs/lifetime.md, "The
// teardown's order").
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/library_thread.h"

class TeardownThreads {
public:
    // Constant-initialized, so that a static list is there before any static constructor opens it.
    constexpr TeardownThreads() = default;

    struct Started {
        std::shared_ptr<LibraryThread> thread;  // null when it could not be created
        bool entered = false;                   // it came up within the bound
    };

    // Starts `body` on a library thread of its own and waits, boundedly, until it is inside
    // its loop. Once created it is recorded while the list is open, to be told to end through
    // `askToEnd`. One that did not come up in time may still come up later: the caller tells
    // it to end, and it then finds itself told.
    Started start(LibraryThreadBody body, std::function<void()> askToEnd);

    // From the module's static object of this kind, as the library loads: until then (and in
    // programs without the module, the portable tests, where nothing unloads) nothing is
    // recorded.
    void open();
    // At unload, after every instance has gone: tells each thread recorded and still running
    // to end and waits for it to leave the library's code, 400 ms for all of them together and
    // a grace of 1.6 s after that; a thread still there then is ended, and reported. At
    // process exit the threads are gone already, and nothing is waited for.
    void endAllAtUnload();

private:
    std::atomic<LibraryThreadList*> list_{nullptr};
};
