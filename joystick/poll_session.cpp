// The poll session's reader and prober loops, and the tick's ask for a pass; see
// poll_session.h.
#include "joystick/poll_session.h"

#include <optional>
#include <utility>

#include "commands/framework_services.h"
#include "joystick/device_on_library_thread.h"
#include "joystick/gamepad_device.h"
#include "platform/monotonic_clock.h"
#include "platform/process_exit.h"

namespace {

constexpr std::uint32_t kPassOwed = 1;
constexpr std::uint32_t kEnding = 2;
// The reader sleeps until a tick wakes it: no tick is due soon, or one is overdue.
constexpr std::uint32_t kSleepingUntilWoken = 4;

static_assert(ReaderNap::kUntilWoken == WakeWord::kForever, "a nap until woken is a wait without a limit");
static_assert(kEmptyPadProbeIntervalMs == kAbsentProbeIntervalMs, "the empty pad slots are asked as the prober probes");

// Test seam: what every nap's wait adds to its time, as a coarse system clock would.
std::atomic<unsigned> napOvershootMs{0};

// Clears an owed pass; true when this call cleared it, and so owns its endEventsOnTheWay.
bool takeOwedPass(PollSession& session) { return (session.signals.clear(kPassOwed) & kPassOwed) != 0; }

// At process exit the threads are gone, perhaps holding the gate: nobody can take it, and
// nobody reads the sink any more.
void dropSinkAtProcessExit(PollSession& session) NO_THREAD_SAFETY_ANALYSIS { session.sink = nullptr; }

// The ids a pass reads. The first takes in start's reading; if that has not come, it reads
// every id.
std::uint32_t idsToRead(PollSession& session)
{
    if (session.presence.firstPassIsDue()) {
        const std::optional<std::uint32_t> found = session.presence.takeForFirstPass();
        if (isEnding(session))
            return 0;  // no pass of this session decides any more
        if (!found)
            return allJoysticks(session.polled);
        session.answering.fetch_or(*found);
    }
    return session.answering.load();
}

void runOwedPass(PollSession& session, JoystickDevice& device)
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

// Reads each id that did not answer, one at a time, until the session ends; then the empty
// pad slots.
void probeAbsent(PollSession& session, JoystickDevice& device)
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

void readerLoop(PollSession& session, JoystickDevice& device)
{
    for (;;) {
        const std::uint32_t seen = session.signals.load();
        if ((seen & kEnding) != 0)
            break;
        if ((seen & kPassOwed) != 0) {
            runOwedPass(session, device);
            continue;
        }
        const ReaderNap nap = session.timing.nextNap(monotonicNowUs());
        if (nap.ms != ReaderNap::kUntilWoken) {
            session.timing.napBegins(nap);
            session.signals.waitWhile(seen, nap.ms + napOvershootMs.load());
            session.timing.napEnded(nap, monotonicNowUs());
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
void proberLoop(PollSession& session, JoystickDevice& device)
{
    while (!session.events.waitForEnd(kAbsentProbeIntervalMs) && !isEnding(session))
        probeAbsent(session, device);
}

using SessionLoop = void (*)(PollSession&, JoystickDevice&);

LibraryThreadBody sessionThreadBody(std::shared_ptr<PollSession> session, SessionLoop loop)
{
    return [session = std::move(session), loop](const ThreadStance& stance) {
        DeviceOnLibraryThread device(session->device, stance);
        stance.signalEntered();
        loop(*session, device);
    };
}

}  // namespace

bool isEnding(const PollSession& session) { return (session.signals.load() & kEnding) != 0; }

void tellToEnd(PollSession& session)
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

void detachSession(PollSession& session)
{
    if (processIsExiting()) {
        dropSinkAtProcessExit(session);
    } else {
        MutexLock hold(session.gate);
        session.sink = nullptr;
    }
    tellToEnd(session);
}

void askForPass(PollSession& session)
{
    const std::int64_t now = monotonicNowUs();
    session.timing.tickCame(now);
    // Counted before the pass is owed, so that the count never reads lower than what is on
    // its way; if it turns out owed already, or the session ending, the count is given back
    // by whoever takes the bit.
    beginEventsOnTheWay();
    const std::uint32_t before = session.signals.set(kPassOwed);
    if ((before & kPassOwed) != 0)
        endEventsOnTheWay();  // one pass serves both asks
    else if ((before & kEnding) != 0 && takeOwedPass(session))
        endEventsOnTheWay();
    else if ((before & kEnding) == 0 && ((before & kSleepingUntilWoken) != 0 || session.timing.readerLooksTooLate(now)))
        session.signals.wake();
}

LibraryThreadBody readerThreadBody(std::shared_ptr<PollSession> session)
{
    return sessionThreadBody(std::move(session), &readerLoop);
}

LibraryThreadBody proberThreadBody(std::shared_ptr<PollSession> session)
{
    return sessionThreadBody(std::move(session), &proberLoop);
}

void setReaderNapOvershootForTests(unsigned ms) { napOvershootMs.store(ms); }
