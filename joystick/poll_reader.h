// PollReader: where the poll's device reads happen. The timer's tick on the host window's
// thread only asks for a pass; each start of the poll has a session whose threads read the
// joysticks and hand the readings to the instance to decide and post (poll_session.h), so
// that no tick waits for the joystick driver, which can stall a caller for a hundred
// milliseconds while it re-enumerates its devices. The same code runs natively, on threads of
// its own, against the tests' devices.
#pragma once

#include <cstdint>
#include <memory>

#include "joystick/poll_pass.h"
#include "joystick/poll_clock.h"

// The instance's side of a pass.
class PollPassSink {
public:
    // Decides and posts the events of one pass, if the poll still runs the start that read
    // them (`start`: see PollReader::runs). Runs on a reader thread.
    virtual void decidePass(const PassReadings& pass, std::uint64_t start) = 0;

protected:
    ~PollPassSink() = default;
};

class PollReader {
public:
    // `device` and `clock` must outlive the reader's threads; `sink` must stay valid until
    // detach().
    PollReader(JoystickDevice& device, int deviceCount, PollPassSink& sink, PollClock& clock);
    // Detaches.
    ~PollReader();
    PollReader(const PollReader&) = delete;
    PollReader& operator=(const PollReader&) = delete;

    // The poll starts: a reader and a prober thread of its own are started, and the call
    // waits until both are inside their loops (so an unload never meets them in the
    // system's thread start-up). Every id is read once, so that the first pass knows which
    // ids answer, by a thread that keeps the library loaded meanwhile (the driver loads
    // itself on its first use, which must not happen on a thread an unload may have to
    // wait for); the first pass waits for that reading, but only so long: past that it
    // reads every id itself, and the reading's result, when it comes, is dropped. False
    // when the threads cannot be started. Call from a command's worker, one caller at a
    // time.
    bool start();
    // The poll stops: its threads are told to end, and leave on their own (at the latest
    // when a joystick read under way returns). A pass asked for and not begun is dropped;
    // one deciding at that moment still reaches the sink, which checks for itself. Nothing
    // happens when the poll is not running.
    void stop();
    // The tick: asks for one pass, without waiting for anything. Asks made while a pass is
    // asked for and not begun are one pass. Until the pass has handed its events to the
    // channel, the host's count of pending messages includes it (beginEventsOnTheWay).
    void requestPass();
    // Stops, and from when this returns no pass of this or any earlier start reaches the
    // sink; a pass deciding at that moment finishes first. No requestPass may run meanwhile
    // or afterwards. Idempotent.
    void detach();
    // Waits, at most `timeoutMs` in all, until every thread this reader started has left
    // the library's code and every reading of all the ids it had made is done. True when
    // all are.
    bool waitUntilThreadsLeft(unsigned timeoutMs);
    // For the threads that have not left after that wait: each keeps the library loaded
    // until it leaves (LibraryThread::keepLibraryUntilLeft), so an unload that follows waits
    // for them, however long the driver keeps one, rather than end them inside it. Nothing
    // inside the library's teardown, where a reference cannot keep it.
    void keepLibraryForThreadsStillRunning();
    // Whether `start` (as handed to the sink) is the running one: a pass read before a stop
    // may reach the sink after the next start, and must not count there. start and stop
    // change the answer; ask under the same lock the callers of those hold.
    bool runs(std::uint64_t start) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Test seam: every nap of the readers started from now on lasts `ms` longer than asked (a
// tick still wakes it), as a wait does on a system whose clock is coarser than a millisecond.
void setReaderNapOvershootForTests(unsigned ms);

// How often the reader probes the ids that did not answer, in milliseconds. A joystick
// plugged in is read from the first pass after the probe that finds it.
constexpr unsigned kAbsentProbeIntervalMs = 1000;
