// The two moments a poll session's threads wait for besides the ticks: the session's end,
// and the end of start's reading of which joysticks answer. Events of the system on
// Windows; natively a flag pair under a mutex.
#pragma once

#include <memory>

class SessionEvents {
public:
    SessionEvents();
    ~SessionEvents();
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // False when the system refused them: the session cannot run.
    bool valid() const;

    void setEnded();
    void setPresenceKnown();
    // True once the session has ended (or the wait failed: nothing sensible is left to
    // wait for); false after `timeoutMs`.
    bool waitForEnd(unsigned timeoutMs);
    // True once the reading is done; false after `timeoutMs`.
    bool waitForPresence(unsigned timeoutMs);
    // True once the reading is done, unless the session ended first; false after
    // `timeoutMs` or at the end.
    bool waitForPresenceUnlessEnded(unsigned timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};
