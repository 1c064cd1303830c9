// One start of the poll, and what its two threads do: the reader runs the passes the ticks
// ask for, reading the ids that answer; the prober reads the ids that do not, once every
// kAbsentProbeIntervalMs, and marks those that answer again for the reader. A read of an
// absent id is where a driver re-enumerates its devices, so it happens where it delays
// nobody. docs/lifetime.md, "The poll's timer and its threads", says how the threads live beside an unload.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "joystick/joystick_device.h"
#include "joystick/poll_pass.h"
#include "joystick/poll_reader.h"
#include "joystick/presence_reading.h"
#include "joystick/session_events.h"
#include "joystick/tick_timing.h"
#include "platform/library_thread.h"
#include "platform/mutex.h"
#include "platform/wake_word.h"

// Shared by the PollReader, the session's threads and its presence reading; whoever lets go
// last frees it.
struct PollSession {
    PollSession(JoystickDevice& device, int polled, PollPassSink& sink, PollClock& clock, std::uint64_t number)
        : device(device), polled(polled), clock(clock), number(number), sink(&sink), presence(device, polled, events)
    {
    }

    JoystickDevice& device;
    const int polled;
    PollClock& clock;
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
    // The ids that answered a pass since the start (markUnsettled); the reader's alone.
    std::uint32_t answeredSinceStart = 0;
    // A pass of this start has shown the pads' pairing the joysticks; the reader's alone.
    bool looked = false;
    // kPassOwed: a pass is asked for and not begun; whoever clears the bit owns one
    // endEventsOnTheWay. kEnding: the threads are to end. The reader sleeps on the word, and
    // the tick sets a bit and wakes it without taking any lock: a reader or a worker
    // preempted at any moment cannot make the host's window thread wait.
    WakeWord signals;
    TickTiming timing;
    // The threads are to end; the presence reading is done with the device.
    SessionEvents events;
    StartupPresence presence;
};

bool isEnding(const PollSession& session);
// The session's threads are to end; an owed pass is given up.
void tellToEnd(PollSession& session);
// No pass of the session reaches the sink from when this returns; a pass deciding at that
// moment finishes first. Then tells the threads to end.
void detachSession(PollSession& session);

// The tick's side: asks for one pass, counted among the events on their way, and wakes the
// reader only when it would not look in time on its own. Never waits.
void askForPass(PollSession& session);

// What a session's reader and prober threads run. Each holds the session for as long as the
// thread's owner keeps the thread, so the thread itself never frees it: not on its way out,
// where it may be ended, nor at process exit.
LibraryThreadBody readerThreadBody(std::shared_ptr<PollSession> session);
LibraryThreadBody proberThreadBody(std::shared_ptr<PollSession> session);
