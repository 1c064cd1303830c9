// The rumbles and their motor changes; see rumble_schedule.h.
#include "joystick/rumble_schedule.h"

std::uint64_t RumbleSchedule::run(int id, std::uint16_t strong, std::uint16_t weak, std::uint64_t nowMs,
                                  unsigned milliseconds)
{
    Motors& motors = motors_[id];
    motors.strong = strong;
    motors.weak = weak;
    motors.deadline = strong == 0 && weak == 0 ? 0 : nowMs + milliseconds;
    // Overwrites a ticket not taken yet, so two runs before one take make a single change, with
    // the later speeds.
    motors.due = nextTicket();
    return motors.due;
}

std::uint64_t RumbleSchedule::stop(std::uint32_t ids)
{
    for (int id = 0; id < kStateSlots; ++id) {
        Motors& motors = motors_[id];
        // The deadline matters between take and done of a start: due is already 0 and running not
        // yet true, but the motor must still be stopped.
        if ((ids & (std::uint32_t{1} << id)) == 0 || (!motors.running && motors.due == 0 && motors.deadline == 0))
            continue;
        motors.strong = motors.weak = 0;
        motors.deadline = 0;
        motors.due = nextTicket();
    }
    return tickets_;
}

std::vector<MotorChange> RumbleSchedule::take(std::uint64_t nowMs)
{
    std::vector<MotorChange> changes;
    for (int id = 0; id < kStateSlots; ++id) {
        Motors& motors = motors_[id];
        // With now 5000 and 1000 milliseconds the deadline is 6000, and a take at 6000 already
        // makes the stop. A start still waiting by then is replaced by it and never reaches the
        // device.
        if (motors.deadline != 0 && nowMs >= motors.deadline) {
            motors.strong = motors.weak = 0;
            motors.deadline = 0;
            motors.due = nextTicket();
        }
        if (motors.due == 0)
            continue;
        changes.push_back(MotorChange{id, motors.strong, motors.weak, motors.due});
        motors.due = 0;
    }
    return changes;
}

void RumbleSchedule::done(const MotorChange& change, bool made)
{
    Motors& motors = motors_[change.id];
    const bool starts = change.strong != 0 || change.weak != 0;
    motors.made = change.ticket;
    motors.madeOk = made;
    // Refused, a stop means the pad has gone, and with it what its motors ran at.
    motors.running = made && starts;
    // A nonzero due means a newer request came during the motor call; the speeds and deadline are
    // then its own and must stay.
    if (!made && starts && motors.due == 0) {
        motors.strong = motors.weak = 0;
        motors.deadline = 0;
    }
}

std::optional<bool> RumbleSchedule::outcome(int id, std::uint64_t ticket) const
{
    const Motors& motors = motors_[id];
    if (motors.made < ticket)
        return std::nullopt;
    // Tickets only grow, so a higher one made here means this one was replaced: after ticket 5,
    // ticket 3 reads true even if 5 was refused.
    return motors.made == ticket ? motors.madeOk : true;
}

std::optional<std::uint64_t> RumbleSchedule::nextDeadline() const
{
    std::optional<std::uint64_t> next;
    for (const Motors& motors : motors_) {
        if (motors.deadline != 0 && (!next || motors.deadline < *next))
            next = motors.deadline;
    }
    return next;
}

bool RumbleSchedule::still() const
{
    for (const Motors& motors : motors_) {
        // A stop taken but not done still counts, because running changes only in done.
        if (motors.due != 0 || motors.running)
            return false;
    }
    return true;
}
