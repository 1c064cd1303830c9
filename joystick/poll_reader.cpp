// The poll's threads; see poll_reader.h for what they do and docs/lifetime.md for how they
// live beside an unload.
//
// Each start of the poll has a session of its own with two threads: the reader runs the
// passes the ticks ask for, reading the ids that answer; the prober reads the ids that do
// not, once a second, and marks those that answer again for the reader. A read of an absent
// id is where a driver re-enumerates its devices, so it happens where it delays nobody: not
// on the window's thread, and not before a pass either, unless the driver itself serialises
// every caller (Wine's does). stop ends the session's threads.
//
// Lifetime in short. The reader and the prober are library threads (platform/
// library_thread.h): they hold no reference on the library, so the library stops them
// before the unmap: the instance's destruction detaches every session and waits,
// boundedly, for their threads, and the teardown waits once more for every such thread
// the library started (PollReaderThreads). What a thread needs to leave is a processor and
// the end of a joystick read under way; never the loader lock, a host thread, or a lock
// held across a read.
#include "joystick/poll_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "commands/framework_services.h"
#include "joystick/device_on_library_thread.h"
#include "joystick/gamepad_device.h"
#include "joystick/presence_reading.h"
#include "joystick/session_events.h"
#include "platform/deadline.h"
#include "platform/library_teardown.h"
#include "platform/library_thread.h"
#include "platform/mutex.h"
#include "platform/process_exit.h"
#include "platform/wake_word.h"

namespace {

// How long a thread's creator waits for it to come up, and the teardown for all of them to
// leave (a pass takes microseconds; a read can take what the driver's re-enumeration takes,
// about 125 ms measured under Wine).
constexpr unsigned kThreadStartLimitMs = 5000;
constexpr unsigned kTeardownLimitMs = 400;
// How much longer the teardown gives the threads still there, all together, before it ends
// them where they stand: a thread starved of a processor needs only one, and one inside the
// driver may be about to return. It holds the loader lock all the while.
constexpr unsigned kTeardownGraceMs = 1600;
// How long a pass waits for start's reading of every id before it reads every id itself:
// the reading loads the driver the first time (about 70 ms under Wine) and may meet its
// re-enumeration (about 125 ms).
constexpr unsigned kPresenceWaitLimitMs = 2000;

// One start of the poll, shared by the PollReader and the session's threads; whoever lets
// go last frees it.
struct Session {
    Session(JoystickDevice& device, int polled, PollPassSink& sink, PollTimer& clock, std::uint64_t number)
        : device(device), polled(polled), clock(clock), number(number), sink(&sink)
    {
    }

    JoystickDevice& device;
    const int polled;
    PollTimer& clock;
    const std::uint64_t number;  // which start of the reader this is
    // Held while a pass decides, so that a detach can be sure none does afterwards. Taken
    // before the instance's own locks.
    Mutex gate;
    PollPassSink* sink GUARDED_BY(gate);  // null once detached
    // The ids each pass reads: those that answered their last read or probe, and those whose
    // reads fail but do not count as an unplug yet.
    std::atomic<std::uint32_t> answering{0};
    // The runs of failed reads; the reader's alone.
    ReadFailures failures;
    // start's reading of which ids answer, and whether the passes are still to take it in
    // (the reader's alone).
    PresenceHandOver presence;
    bool awaitingPresence = true;
    // The ids that answered a pass since the start (markUnsettled); the reader's alone.
    std::uint32_t answeredSinceStart = 0;
    // A pass of this start has shown the pads' pairing the joysticks; the reader's alone.
    bool looked = false;
    // kPassOwed: a pass is asked for and not begun; whoever clears the bit owns one
    // endEventsOnTheWay. kEnding: the threads are to end. The reader sleeps on the word, and
    // the tick sets a bit and wakes it without taking any lock: a reader or a worker
    // preempted at any moment cannot make the host's window thread wait.
    WakeWord signals;
    // When the last tick came and how long before it the one before came, in microseconds
    // of the monotonic clock (0: not known yet). The reader sleeps until just after the next tick is
    // due, so that the tick finds it about to look and wakes nobody: a thread woken from the
    // window's thread can take that thread's processor from it for a scheduler's slice.
    std::atomic<std::int64_t> lastTickAt{0};
    std::atomic<std::int64_t> tickInterval{0};
    // When the reader, asleep on its own, looks next (0: it is not): a tick well before that
    // (the period shortened, or the tick before came late), or one after it (the nap ran
    // over), wakes it.
    std::atomic<std::int64_t> readerLooksAt{0};
    // A nap of the reader's has run over its time: from then on it no longer naps but
    // sleeps until a tick wakes it. The reader's alone.
    bool napsRunOver = false;
    // The threads are to end; start's reading is done with the device.
    SessionEvents events;
};

constexpr std::uint32_t kPassOwed = 1;
constexpr std::uint32_t kEnding = 2;
// The reader sleeps until a tick wakes it: no tick is due soon, or one is overdue.
constexpr std::uint32_t kSleepingUntilWoken = 4;

// The monotonic clock in microseconds, never 0.
std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           1;
}

// How long after a tick is due the reader looks for it. A tick later than that is looked
// for once a millisecond, for two more intervals and at least kLateTickWatchUs (a host's
// thread busy drawing for a while), before the reader sleeps until one wakes it (a host
// that no longer pumps).
constexpr std::int64_t kLookAfterDueUs = 300;
constexpr std::int64_t kLateTickWatchUs = 100000;
// How much sooner than the reader looks a tick may come and still leave the pass to it.
constexpr std::int64_t kEarlyTickSlackUs = 1500;
// How much later than it meant to a reader may look before its naps count as running over.
// A wait's time-out is rounded up to the system's clock, 15.6 ms on Windows unless something
// in the process asked for a finer one, so a nap can end that much after its time.
constexpr std::int64_t kNapRunOverUs = 2000;

// Test seam: what every nap's wait adds to its time, as a coarse system clock would.
std::atomic<unsigned> napOvershootMs{0};

// How long the reader sleeps before it looks for an owed pass again, and when it looks at
// the earliest. A wait's limit is in whole milliseconds and rounding it up would have the
// reader look up to a millisecond after the tick is due, where a tick on time finds it late
// and wakes it: so it sleeps the whole milliseconds before the due time, and then one at a
// time. `ms` is WakeWord::kForever when no tick is due soon and the next must wake it.
struct ReaderNap {
    unsigned ms;
    std::int64_t looksAt;  // 0 with kForever
};

ReaderNap readerNap(const Session& session)
{
    const std::int64_t interval = session.tickInterval.load();
    const std::int64_t last = session.lastTickAt.load();
    if (interval == 0 || last == 0 || session.napsRunOver)
        return {WakeWord::kForever, 0};
    constexpr std::int64_t perMs = 1000;
    const std::int64_t lookAt = last + interval + kLookAfterDueUs;
    const std::int64_t now = nowUs();
    if (lookAt - now >= perMs) {
        const std::int64_t wholeMs = (lookAt - now) / perMs;
        return {static_cast<unsigned>(wholeMs), now + wholeMs * perMs};
    }
    if (now < lookAt + std::max(2 * interval, kLateTickWatchUs))
        return {1, now + perMs};
    return {WakeWord::kForever, 0};
}

// Whether the reader, asleep on its own, would look for the pass owed at `now` later than
// it may: it means to look well after now, or it meant to look before now and has not (its
// nap ran over, by however much).
bool looksTooLate(const Session& session, std::int64_t now)
{
    const std::int64_t looksAt = session.readerLooksAt.load();
    return looksAt != 0 && (looksAt - now > kEarlyTickSlackUs || now > looksAt);
}

bool isEnding(const Session& session) { return (session.signals.load() & kEnding) != 0; }

// Clears an owed pass; true when this call cleared it, and so owns its endEventsOnTheWay.
bool takeOwedPass(Session& session) { return (session.signals.clear(kPassOwed) & kPassOwed) != 0; }

// The reader and prober threads of the library while it is loaded; null in programs that
// link the plug-in without its module (the portable tests), where nothing unloads.
std::atomic<LibraryThreadList*> registry{nullptr};

void tellToEnd(Session& session)
{
    session.signals.set(kEnding);
    // At process exit the threads are gone, perhaps inside the system's wait on the word
    // with what guards its queue of sleepers held; nobody sleeps on it any more.
    if (!processIsExiting())
        session.signals.wake();
    if (takeOwedPass(session))
        endEventsOnTheWay();
    session.events.setEnded();
}

// At process exit the threads are gone, perhaps holding the gate: nobody can take it, and
// nobody reads the sink any more.
void dropSinkAtProcessExit(Session& session) NO_THREAD_SAFETY_ANALYSIS { session.sink = nullptr; }

void detachSession(Session& session)
{
    if (processIsExiting()) {
        dropSinkAtProcessExit(session);
    } else {
        MutexLock hold(session.gate);
        session.sink = nullptr;
    }
    tellToEnd(session);
}

// The ids a pass reads. The first takes in start's reading, waiting for it at most
// kPresenceWaitLimitMs (asking the flag first, so that no pass waits on an event, which
// under Wine asks the wineserver, once the reading is there). If it has not come, that pass
// reads every id, and no pass waits for it again.
std::uint32_t idsToRead(Session& session)
{
    if (session.awaitingPresence) {
        session.awaitingPresence = false;
        if (!session.presence.offered()) {
            session.events.waitForPresenceUnlessEnded(kPresenceWaitLimitMs);
            if (isEnding(session))
                return 0;  // no pass of this session decides any more
        }
        const std::optional<std::uint32_t> found = session.presence.takeOrGiveUp();
        if (!found)
            return allJoysticks(session.polled);
        session.answering.fetch_or(*found);
    }
    return session.answering.load();
}

void runOwedPass(Session& session, JoystickDevice& device)
{
    if (!takeOwedPass(session))
        return;
    const std::uint32_t toRead = idsToRead(session);
    PassReadings pass = readJoysticks(device, session.polled, toRead);
    const std::uint32_t unplugged = judgeFailedReads(pass, toRead, session.failures, session.clock.nowMs());
    markUnsettled(pass, session.answeredSinceStart);
    // The ids read that answered, or failed without counting as unplugged, are read by the
    // next pass too (so those a pass of every id found join); an id unplugged is probed from
    // now on instead.
    session.answering.fetch_or(pass.answered | pass.failing);
    session.answering.fetch_and(~unplugged);
    {
        MutexLock hold(session.gate);
        if (session.sink != nullptr && !isEnding(session))
            session.sink->decidePass(pass, session.number);
    }
    // The pairs the next pass reads triggers by; before the pass counts as done, so that a
    // host that has seen it done sees its pairs too.
    if (!isEnding(session)) {
        device.pairPads(JoysticksSeen{pass.answered, pass.failing, pass.readings, session.polled, !session.looked});
        session.looked = true;
    }
    endEventsOnTheWay();
}

static_assert(kEmptyPadProbeIntervalMs == kAbsentProbeIntervalMs, "the empty pad slots are asked as the prober probes");

// Reads each id that did not answer, one at a time, until the session ends; then the empty
// pad slots.
void probeAbsent(Session& session, JoystickDevice& device)
{
    for (int id = 0; id < session.polled && !isEnding(session); ++id) {
        if ((session.answering.load() & joystickBit(id)) != 0)
            continue;
        JoystickReading ignored{};
        if (device.readPosition(id, ignored))
            session.answering.fetch_or(joystickBit(id));
    }
    if (!isEnding(session))
        device.probePads();
}

void readerLoop(Session& session, JoystickDevice& device)
{
    for (;;) {
        const std::uint32_t seen = session.signals.load();
        if ((seen & kEnding) != 0)
            break;
        if ((seen & kPassOwed) != 0) {
            runOwedPass(session, device);
            continue;
        }
        const ReaderNap nap = readerNap(session);
        if (nap.ms != WakeWord::kForever) {
            session.readerLooksAt.store(nap.looksAt);
            session.signals.waitWhile(seen, nap.ms + napOvershootMs.load());
            session.readerLooksAt.store(0);
            // Naps that cannot be trusted to end on time are given up for the session: a
            // tick that comes just before the reader means to look leaves the pass to it.
            if (nowUs() - nap.looksAt > kNapRunOverUs)
                session.napsRunOver = true;
            continue;
        }
        // Said in the word itself, so that a tick that owes a pass meanwhile either finds it
        // said (and wakes the reader) or makes the saying fail.
        if (!session.signals.replace(seen, seen | kSleepingUntilWoken))
            continue;
        session.signals.waitWhile(seen | kSleepingUntilWoken);
        session.signals.clear(kSleepingUntilWoken);
    }
    if (takeOwedPass(session))
        endEventsOnTheWay();
}

// Probes once every interval; the first probe comes a full interval after the start, which
// has just had every id read. A failed wait counts as the end: nothing sensible is left.
void proberLoop(Session& session, JoystickDevice& device)
{
    while (!session.events.waitForEnd(kAbsentProbeIntervalMs) && !isEnding(session))
        probeAbsent(session, device);
}

using SessionLoop = void (*)(Session&, JoystickDevice&);

// The body of a session's reader (`readerLoop`) or prober (`proberLoop`) thread. The body
// holds the session for as long as the thread's owner keeps the thread, so the thread itself
// never frees it: not on its way out, where it may be ended, nor at process exit.
LibraryThreadBody sessionThreadBody(std::shared_ptr<Session> session, SessionLoop loop)
{
    return [session = std::move(session), loop](const ThreadStance& stance) {
        DeviceOnLibraryThread device(session->device, stance);
        stance.signalEntered();
        loop(*session, device);
    };
}

// A thread of a session as its reader keeps track of it until it has left.
struct SessionThread {
    std::shared_ptr<LibraryThread> thread;
    std::weak_ptr<Session> session;
};

// Starts `body` on a thread of its own, holding `session`, and waits until it is inside
// its loop. Empty when it could not be created; otherwise registered with the teardown (if
// it did not come up in time, the session is told to end: it may still come up later, and
// then finds itself told to end).
SessionThread startSessionThread(const std::shared_ptr<Session>& session, SessionLoop loop)
{
    auto thread = std::make_shared<LibraryThread>(LibraryThread::createSuspended(sessionThreadBody(session, loop)));
    if (!*thread)
        return {};
    if (LibraryThreadList* threads = registry.load()) {
        std::weak_ptr<Session> weak = session;
        threads->add(thread, [weak] {
            if (std::shared_ptr<Session> running = weak.lock())
                tellToEnd(*running);
        });
    }
    thread->resume();
    if (!thread->waitUntilEntered(kThreadStartLimitMs))
        tellToEnd(*session);
    return SessionThread{std::move(thread), session};
}

// The reading's result goes to the reader through the hand-over, never into `answering`
// itself: a result that comes after the passes have read every id would undo what they
// found since.
void readPresence(Session& session)
{
    session.presence.offer(readPresentJoysticks(session.device, session.polled, session.events));
    session.events.setPresenceKnown();
}

void runPresenceReading(void* session)
{
    const std::unique_ptr<std::shared_ptr<Session>> held(static_cast<std::shared_ptr<Session>*>(session));
    readPresence(**held);
}

// Has every id read once for `session`: on a thread of its own, so that the host's call of
// start never waits for the driver, and one that keeps the library loaded, since the
// driver's first use loads the driver (which needs the loader lock that an unload holds
// while it waits for the poll's threads). On the caller's thread if no such thread can be
// had; the caller is a command's worker, which keeps the library loaded too.
void startPresenceReading(const std::shared_ptr<Session>& session)
{
    auto held = std::make_unique<std::shared_ptr<Session>>(session);
    if (startThreadHoldingLibrary(runPresenceReading, held.get())) {
        held.release();  // the thread's now
        return;
    }
    readPresence(*session);
}

}  // namespace

struct PollReader::Impl {
    Impl(JoystickDevice& device, int deviceCount, PollPassSink& sink, PollTimer& clock)
        : device(device), polled(polledJoysticks(deviceCount)), sink(sink), clock(clock)
    {
    }

    JoystickDevice& device;
    const int polled;
    PollPassSink& sink;
    PollTimer& clock;
    // The running start's session, null while stopped; one of `sessions`, which own it. A
    // tick reads it with no lock, counted in ticksInside while it uses it, so that a
    // session swapped out is freed only once no tick can still be using it.
    std::atomic<Session*> current{nullptr};
    std::atomic<int> ticksInside{0};
    // Every session started whose threads may still be running or that a tick may still
    // use, and those threads.
    std::vector<std::shared_ptr<Session>> sessions;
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

PollReader::PollReader(JoystickDevice& device, int deviceCount, PollPassSink& sink, PollTimer& clock)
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
    auto session = std::make_shared<Session>(reader.device, reader.polled, reader.sink, reader.clock, ++reader.starts);
    reader.sessions.push_back(session);
    if (!session->events.valid())
        return false;
    for (SessionLoop loop : {&readerLoop, &proberLoop}) {
        if (isEnding(*session))
            break;
        SessionThread thread = startSessionThread(session, loop);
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
    if (Session* previous = reader.current.exchange(session.get()))
        tellToEnd(*previous);
    startPresenceReading(session);
    return true;
}

void PollReader::stop()
{
    impl_->running.store(0);
    if (Session* previous = impl_->current.exchange(nullptr))
        tellToEnd(*previous);
}

bool PollReader::runs(std::uint64_t start) const { return start != 0 && impl_->running.load() == start; }

void PollReader::requestPass()
{
    Impl& reader = *impl_;
    reader.ticksInside.fetch_add(1);
    if (Session* session = reader.current.load(); session != nullptr) {
        const std::int64_t now = nowUs();
        const std::int64_t previous = session->lastTickAt.exchange(now);
        const std::int64_t interval = now - previous;
        if (previous != 0 && interval > 0 && interval < 1000000)
            session->tickInterval.store(interval);
        // Counted before the pass is owed, so that the count never reads lower than what is
        // on its way; if it turns out owed already, or the session ending, the count is
        // given back by whoever takes the bit.
        beginEventsOnTheWay();
        const std::uint32_t before = session->signals.set(kPassOwed);
        if ((before & kPassOwed) != 0)
            endEventsOnTheWay();  // one pass serves both asks
        else if ((before & kEnding) != 0 && takeOwedPass(*session))
            endEventsOnTheWay();
        else if ((before & kEnding) == 0 && ((before & kSleepingUntilWoken) != 0 || looksTooLate(*session, now)))
            session->signals.wake();
    }
    reader.ticksInside.fetch_sub(1);
}

void PollReader::detach()
{
    stop();
    for (const std::shared_ptr<Session>& session : impl_->sessions)
        detachSession(*session);
}

bool PollReader::waitUntilThreadsLeft(unsigned timeoutMs)
{
    const Deadline deadline(timeoutMs);
    bool allLeft = true;
    // The presence readings keep the library loaded and need no waiting at unload, but they
    // read the device, which need not outlive the reader.
    for (const std::shared_ptr<Session>& session : impl_->sessions) {
        if (!session->events.waitForPresence(deadline.remainingMs()))
            allLeft = false;
    }
    for (const SessionThread& thread : impl_->threads)
        allLeft = thread.thread->waitUntilLeft(deadline.remainingMs()) && allLeft;
    return allLeft;
}

void setReaderNapOvershootForTests(unsigned ms) { napOvershootMs.store(ms); }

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

PollReaderThreads::PollReaderThreads() { registry.store(new LibraryThreadList); }

PollReaderThreads::~PollReaderThreads()
{
    std::unique_ptr<LibraryThreadList> threads(registry.exchange(nullptr));
    // At process exit the threads are gone already and nothing is left to wait for; what
    // they held may be in any state.
    if (processIsExiting()) {
        threads.release();
        return;
    }
    if (!threads)
        return;
    const EndedThreads ended = threads->endAll(kTeardownLimitMs, kTeardownGraceMs);
    if (const int count = ended.insideOutsideCall + ended.elsewhere; count != 0)
        reportThreadsEndedAtUnload(count, ended.insideOutsideCall);
}
