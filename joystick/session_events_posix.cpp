/*
 * Keeps two flags under one mutex and wakes every waiter through one condition variable. The
 * setters go through State::set; the waits sleep in State::waitFor and then read the flags again
 * for their answer. Nothing clears a flag, so a wait that begins after its flag was set returns at
 * once.
 */
#include "joystick/session_events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct SessionEvents::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool presenceKnown = false;

    void set(bool State::*flag)
    {
        std::lock_guard<std::mutex> hold(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    // Drops the result of wait_for, so a caller learns whether it timed out only by reading the
    // flags afterwards. The condition runs with the mutex held, and once before any sleep.
    template <typename Condition>
    void waitFor(unsigned timeoutMs, Condition done)
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), done);
    }
};

SessionEvents::SessionEvents() : state_(std::make_unique<State>()) {}
SessionEvents::~SessionEvents() = default;

bool SessionEvents::valid() const { return true; }

void SessionEvents::setEnded() { state_->set(&State::ended); }
void SessionEvents::setPresenceKnown() { state_->set(&State::presenceKnown); }

bool SessionEvents::waitForEnd(unsigned timeoutMs)
{
    State& state = *state_;
    state.waitFor(timeoutMs, [&] { return state.ended; });
    std::lock_guard<std::mutex> hold(state.mutex);
    return state.ended;
}

bool SessionEvents::waitForPresence(unsigned timeoutMs)
{
    State& state = *state_;
    state.waitFor(timeoutMs, [&] { return state.presenceKnown; });
    std::lock_guard<std::mutex> hold(state.mutex);
    return state.presenceKnown;
}

bool SessionEvents::waitForPresenceUnlessEnded(unsigned timeoutMs)
{
    State& state = *state_;
    state.waitFor(timeoutMs, [&] { return state.ended || state.presenceKnown; });
    std::lock_guard<std::mutex> hold(state.mutex);
    return !state.ended && state.presenceKnown;
}
