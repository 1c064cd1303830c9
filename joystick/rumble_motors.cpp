// The motors' thread; see rumble_motors.h for what it does and docs/lifetime.md for how it
// lives beside an unload. What the thread needs to leave is a processor and the end of a motor
// call under way; never the loader lock, a host thread, or a lock held across a call.
#include "joystick/rumble_motors.h"

#include <algorithm>

#include "joystick/device_on_library_thread.h"
#include "joystick/pad_slots.h"
#include "joystick/rumble_schedule.h"
#include "joystick/teardown_threads.h"
#include "platform/deadline.h"
#include "platform/library_teardown.h"
#include "platform/library_thread.h"
#include "platform/monotonic_clock.h"
#include "platform/process_exit.h"
#include "platform/wake_word.h"

namespace {

// A waiting caller looks again at least this often, where the wait on an address is missing
// and only one sleeper is woken.
constexpr unsigned kWaitSliceMs = 10;

constexpr std::uint32_t kChanged = 1;

// Milliseconds of the steady clock: rounded down where the thread asks what is due, and up
// where a rumble's time begins, so that a rumble never stops before its whole time has passed
// (rounded down on both sides, it could stop up to a millisecond early).
std::uint64_t nowMs() { return static_cast<std::uint64_t>(monotonicNowMs()); }
std::uint64_t nowMsRoundedUp() { return static_cast<std::uint64_t>(monotonicNowMsRoundedUp()); }

TeardownThreads motorThreads;

}  // namespace

struct RumbleMotors::Shared {
    explicit Shared(JoystickDevice& device) : device(device) {}

    JoystickDevice& device;
    // Held for the schedule's bookkeeping only, never across a motor call.
    Mutex mutex;
    RumbleSchedule schedule GUARDED_BY(mutex);
    bool ending GUARDED_BY(mutex) = false;
    // kChanged: a request since the thread last took the changes due.
    WakeWord signals;
    // Counts the rounds of changes made, for the callers waiting for theirs.
    WakeWord rounds;

    void changed()
    {
        signals.set(kChanged);
        signals.wake();
    }
    void endEverything()
    {
        {
            MutexLock hold(mutex);
            ending = true;
            schedule.stopAll();
        }
        changed();
    }
    void roundMade()
    {
        std::uint32_t seen = rounds.load();
        while (!rounds.replace(seen, seen + 1))
            seen = rounds.load();
        rounds.wake();
    }
    std::optional<bool> outcome(int id, std::uint64_t ticket)
    {
        MutexLock hold(mutex);
        return schedule.outcome(id, ticket);
    }
    bool still()
    {
        MutexLock hold(mutex);
        return schedule.still();
    }
    // Waits, at most kMotorChangeWaitMs, until `done` says so, looking again after each round.
    template <typename Done>
    void waitUntil(Done done)
    {
        const Deadline deadline(kMotorChangeWaitMs);
        for (;;) {
            const std::uint32_t seen = rounds.load();
            if (done() || deadline.passed())
                return;
            rounds.waitWhile(seen, std::min(deadline.remainingMs(), kWaitSliceMs));
        }
    }
};

namespace {

// Makes the changes due, one after the other, until told to end; sleeps until the next
// rumble's time is up or a request comes. Told to end, it makes the stops it was given first.
void motorLoop(RumbleMotors::Shared& shared, JoystickDevice& device)
{
    for (;;) {
        shared.signals.clear(kChanged);
        std::vector<MotorChange> due;
        {
            MutexLock hold(shared.mutex);
            due = shared.schedule.take(nowMs());
        }
        for (const MotorChange& change : due) {
            const bool made = device.setMotorSpeeds(change.id, change.strong, change.weak);
            MutexLock hold(shared.mutex);
            shared.schedule.done(change, made);
        }
        if (!due.empty()) {
            shared.roundMade();
            continue;
        }
        unsigned sleepMs = WakeWord::kForever;
        {
            MutexLock hold(shared.mutex);
            if (shared.ending)
                return;
            if (const std::optional<std::uint64_t> next = shared.schedule.nextDeadline()) {
                const std::uint64_t now = nowMs();
                sleepMs = *next <= now ? 0 : static_cast<unsigned>(std::min<std::uint64_t>(*next - now, 60000));
            }
        }
        const std::uint32_t seen = shared.signals.load();
        if ((seen & kChanged) == 0 && sleepMs != 0)
            shared.signals.waitWhile(seen, sleepMs);
    }
}

}  // namespace

RumbleMotors::RumbleMotors(JoystickDevice& device) : shared_(std::make_shared<Shared>(device)) {}

RumbleMotors::~RumbleMotors() { retire(); }

bool RumbleMotors::ensureThread()
{
    MutexLock hold(threadLock_);
    if (retired_)
        return false;
    if (thread_)
        return true;
    std::shared_ptr<Shared> shared = shared_;
    std::weak_ptr<Shared> weak = shared_;
    TeardownThreads::Started started = motorThreads.start(
        [shared](const ThreadStance& stance) {
            DeviceOnLibraryThread device(shared->device, stance);
            stance.signalEntered();
            motorLoop(*shared, device);
        },
        [weak] {
            if (std::shared_ptr<Shared> running = weak.lock())
                running->endEverything();
        });
    if (!started.thread)
        return false;
    thread_ = std::move(started.thread);
    if (started.entered)
        return true;
    // It may still come up later, and then finds itself told to end.
    shared_->endEverything();
    retired_ = true;
    return false;
}

RumbleMotors::Outcome RumbleMotors::run(int id, std::uint16_t strong, std::uint16_t weak, unsigned milliseconds)
{
    if (!ensureThread())
        return Outcome::NoThread;
    Shared& shared = *shared_;
    std::uint64_t ticket = 0;
    {
        MutexLock hold(shared.mutex);
        if (shared.ending)
            return Outcome::NoThread;
        ticket = shared.schedule.run(id, strong, weak, nowMsRoundedUp(), milliseconds);
    }
    shared.changed();
    std::optional<bool> made;
    shared.waitUntil([&] { return (made = shared.outcome(id, ticket)).has_value(); });
    return made.value_or(true) ? Outcome::Made : Outcome::Refused;
}

void RumbleMotors::stopAll()
{
    {
        MutexLock hold(threadLock_);
        if (!thread_)
            return;  // nothing ever ran
    }
    Shared& shared = *shared_;
    {
        MutexLock hold(shared.mutex);
        shared.schedule.stopAll();
    }
    shared.changed();
    shared.waitUntil([&] { return shared.still(); });
}

void RumbleMotors::stopFor(std::uint32_t ids)
{
    Shared& shared = *shared_;
    {
        MutexLock hold(shared.mutex);
        shared.schedule.stop(ids);
    }
    shared.changed();
}

void RumbleMotors::retire()
{
    std::shared_ptr<LibraryThread> thread;
    {
        MutexLock hold(threadLock_);
        retired_ = true;
        thread = thread_;
    }
    shared_->endEverything();
    if (!thread || processIsExiting())
        return;
    // Inside the library's teardown the library goes whatever a reference says: the
    // teardown's own wait (RumbleMotorThreads) decides there.
    if (!thread->waitUntilLeft(kMotorThreadLeaveLimitMs) && !libraryIsTearingDown())
        thread->keepLibraryUntilLeft();
}

RumbleMotorThreads::RumbleMotorThreads() { motorThreads.open(); }

RumbleMotorThreads::~RumbleMotorThreads()
{
    motorThreads.endAllAtUnload();
    stopPadMotorsLeftRunning();
}
