// The poll's sessions over its starts and stops, and the ticks' hand-over to the running
// one; see poll_reader.h. How their threads live beside an unload: docs/lifetime.md, "The
// poll's timer and its threads".
#include "joystick/poll_reader.h"

#include <atomic>
#include <utility>
#include <vector>

#include "joystick/poll_session.h"
#include "joystick/poll_threads.h"
#include "platform/deadline.h"
#include "platform/library_teardown.h"

namespace {

// A thread of a session as its reader keeps track of it until it has left.
struct SessionThread {
    std::shared_ptr<LibraryThread> thread;
    std::weak_ptr<PollSession> session;
};

// Starts one of `session`'s threads; empty when it could not be created. One that did not
// come up in time has the session told to end.
SessionThread startSessionThread(const std::shared_ptr<PollSession>& session, LibraryThreadBody body)
{
    std::weak_ptr<PollSession> weak = session;
    TeardownThreads::Started started = startPollThread(std::move(body), [weak] {
        if (std::shared_ptr<PollSession> running = weak.lock())
            tellToEnd(*running);
    });
    if (started.thread && !started.entered)
        tellToEnd(*session);
    return SessionThread{std::move(started.thread), session};
}

}  // namespace

struct PollReader::Impl {
    Impl(JoystickDevice& device, int deviceCount, PollPassSink& sink, PollClock& clock)
        : device(device), polled(polledJoysticks(deviceCount)), sink(sink), clock(clock)
    {
    }

    JoystickDevice& device;
    const int polled;
    PollPassSink& sink;
    PollClock& clock;
    // The running start's session, null while stopped; one of `sessions`, which own it. A
    // tick reads it with no lock, counted in ticksInside while it uses it, so that a
    // session swapped out is freed only once no tick can still be using it.
    std::atomic<PollSession*> current{nullptr};
    std::atomic<int> ticksInside{0};
    // Every session started whose threads may still be running or that a tick may still
    // use, and those threads.
    std::vector<std::shared_ptr<PollSession>> sessions;
    std::vector<SessionThread> threads;
    // The number of the running start, 0 while stopped; changed by start and stop only.
    std::atomic<std::uint64_t> running{0};
    std::uint64_t starts = 0;

    // Forgets the sessions and threads that are over. A session swapped out before this
    // call is in no tick's hands once no tick is inside: a tick counts itself before it
    // reads `current`.
    void prune()
    {
        for (auto it = threads.begin(); it != threads.end();)
            it = it->thread->hasLeft() ? threads.erase(it) : it + 1;
        if (ticksInside.load() != 0)
            return;
        for (auto it = sessions.begin(); it != sessions.end();) {
            bool inUse = it->get() == current.load();
            for (const SessionThread& thread : threads)
                inUse = inUse || thread.session.lock() == *it;
            it = inUse ? it + 1 : sessions.erase(it);
        }
    }
};

PollReader::PollReader(JoystickDevice& device, int deviceCount, PollPassSink& sink, PollClock& clock)
    : impl_(std::make_unique<Impl>(device, deviceCount, sink, clock))
{
}

// A thread that has not left keeps its handles open: the teardown's list holds it when
// there is one; otherwise its LibraryThread leaves them open for good.
PollReader::~PollReader() { detach(); }

bool PollReader::start()
{
    Impl& reader = *impl_;
    reader.prune();
    auto session =
        std::make_shared<PollSession>(reader.device, reader.polled, reader.sink, reader.clock, ++reader.starts);
    reader.sessions.push_back(session);
    if (!session->events.valid())
        return false;
    for (auto body : {&readerThreadBody, &proberThreadBody}) {
        if (isEnding(*session))
            break;
        SessionThread thread = startSessionThread(session, body(session));
        if (!thread.thread) {
            tellToEnd(*session);
            break;
        }
        reader.threads.push_back(std::move(thread));
    }
    if (isEnding(*session)) {
        // No reading of the ids will come for this session: nothing to wait for.
        session->events.setPresenceKnown();
        return false;
    }
    // Running before the reading starts: a reading on this thread (no thread of its own to
    // be had) is then waited for by the passes as one on its own thread is.
    reader.running.store(session->number);
    if (PollSession* previous = reader.current.exchange(session.get()))
        tellToEnd(*previous);
    StartupPresence::startReading(std::shared_ptr<StartupPresence>(session, &session->presence));
    return true;
}

void PollReader::stop()
{
    impl_->running.store(0);
    if (PollSession* previous = impl_->current.exchange(nullptr))
        tellToEnd(*previous);
}

bool PollReader::runs(std::uint64_t start) const { return start != 0 && impl_->running.load() == start; }

void PollReader::requestPass()
{
    Impl& reader = *impl_;
    reader.ticksInside.fetch_add(1);
    if (PollSession* session = reader.current.load(); session != nullptr)
        askForPass(*session);
    reader.ticksInside.fetch_sub(1);
}

void PollReader::detach()
{
    stop();
    for (const std::shared_ptr<PollSession>& session : impl_->sessions)
        detachSession(*session);
}

bool PollReader::waitUntilThreadsLeft(unsigned timeoutMs)
{
    const Deadline deadline(timeoutMs);
    bool allLeft = true;
    // The presence readings keep the library loaded and need no waiting at unload, but they
    // read the device, which need not outlive the reader.
    for (const std::shared_ptr<PollSession>& session : impl_->sessions) {
        if (!session->events.waitForPresence(deadline.remainingMs()))
            allLeft = false;
    }
    for (const SessionThread& thread : impl_->threads)
        allLeft = thread.thread->waitUntilLeft(deadline.remainingMs()) && allLeft;
    return allLeft;
}

void PollReader::keepLibraryForThreadsStillRunning()
{
    // Inside the teardown the library goes whatever a reference says: the teardown's own
    // wait (PollReaderThreads) decides there.
    if (libraryIsTearingDown())
        return;
    for (const SessionThread& thread : impl_->threads) {
        if (!thread.thread->hasLeft())
            thread.thread->keepLibraryUntilLeft();
    }
}
