// The rumbles asked for, by joystick id, and the motor changes they make due. Pure: the motor
// thread (rumble_motors.h) takes the changes, makes them outside its lock and says how each
// went. Times are a monotonic clock's milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "joystick/poll_decisions.h"

// How long one rumble may run at most, and how long it runs when not told.
inline constexpr unsigned kRumbleCapMs = 10000;
inline constexpr unsigned kDefaultRumbleMs = 1000;
inline constexpr char16_t kDefaultRumbleMsText[] = u"1000";

struct MotorChange {
    int id;
    std::uint16_t strong;
    std::uint16_t weak;
    std::uint64_t ticket;  // which request (or time running out) made it due
};

class RumbleSchedule {
public:
    // Runs joystick `id`'s motors at these speeds for `milliseconds` from `nowMs`; 0 and 0
    // stop them. Replaces what the joystick had; the change is due at once. Returns its
    // ticket, for outcome().
    std::uint64_t run(int id, std::uint16_t strong, std::uint16_t weak, std::uint64_t nowMs, unsigned milliseconds);
    // Stops the motors of the ids of `ids` (bit n for id n) that run or are due to: a motor
    // never started is not asked. Returns the last ticket handed out.
    std::uint64_t stop(std::uint32_t ids);
    std::uint64_t stopAll() { return stop(~std::uint32_t{0}); }

    // The changes due at `nowMs`, each taken once: the requests since the last take, and the
    // rumbles whose time is up (each becomes a stop).
    std::vector<MotorChange> take(std::uint64_t nowMs);
    // How a change taken went: a motor the device refused to start has nothing to drive, and
    // its rumble ends there.
    void done(const MotorChange& change, bool made);
    // Whether the request of `ticket` for `id` has been made: nothing yet; true when the device
    // took it (or a later request replaced it first); false when it refused.
    std::optional<bool> outcome(int id, std::uint64_t ticket) const;
    // When the next running rumble's time is up; nothing when none runs with a time.
    std::optional<std::uint64_t> nextDeadline() const;
    // Whether no change is due and no motor is believed running.
    bool still() const;

private:
    struct Motors {
        std::uint16_t strong = 0;
        std::uint16_t weak = 0;
        std::uint64_t deadline = 0;  // 0: no time running
        std::uint64_t due = 0;       // the ticket of a change not taken yet, 0 for none
        std::uint64_t made = 0;      // the ticket of the last change done
        bool madeOk = true;
        bool running = false;  // the device last took speeds other than 0 and 0
    };
    std::uint64_t nextTicket() { return ++tickets_; }

    Motors motors_[kStateSlots];
    std::uint64_t tickets_ = 0;
};
