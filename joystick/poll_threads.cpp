// Starting the poll's threads and seeing them gone at unload; see poll_threads.h.
#include "joystick/poll_threads.h"

#include <utility>

namespace {
TeardownThreads pollThreads;
}  // namespace

TeardownThreads::Started startPollThread(LibraryThreadBody body, std::function<void()> askToEnd)
{
    return pollThreads.start(std::move(body), std::move(askToEnd));
}

PollReaderThreads::PollReaderThreads() { pollThreads.open(); }

PollReaderThreads::~PollReaderThreads() { pollThreads.endAllAtUnload(); }
