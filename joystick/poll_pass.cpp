// The two halves of one poll pass; see poll_pass.h.
#include "joystick/poll_pass.h"

#include <utility>

int polledJoysticks(int deviceCount)
{
    if (deviceCount < 0)
        return 0;
    return deviceCount < kStateSlots ? deviceCount : kStateSlots;
}

PassReadings readJoysticks(JoystickDevice& device, int polled, std::uint32_t toRead)
{
    PassReadings pass;
    for (int id = 0; id < polled; ++id) {
        if ((toRead & joystickBit(id)) == 0)
            continue;
        JoystickReading reading{};
        if (!device.readPosition(id, reading))
            continue;
        pass.readings[id] = reading;
        pass.answered |= joystickBit(id);
        if (device.readTriggers(id, pass.triggers[id]))
            pass.paired |= joystickBit(id);
    }
    return pass;
}

std::uint32_t ReadFailures::record(std::uint32_t read, std::uint32_t answered, std::uint64_t nowMs)
{
    std::uint32_t unplugged = 0;
    for (int id = 0; id < kStateSlots; ++id) {
        if ((read & joystickBit(id)) == 0)
            continue;
        if ((answered & joystickBit(id)) != 0) {
            failedPasses_[id] = 0;
            continue;
        }
        if (failedPasses_[id]++ == 0)
            firstFailureMs_[id] = nowMs;
        if (failedPasses_[id] >= kUnplugFailedPasses && nowMs - firstFailureMs_[id] >= kUnplugFailingMs) {
            unplugged |= joystickBit(id);
            failedPasses_[id] = 0;
        }
    }
    return unplugged;
}

std::uint32_t judgeFailedReads(PassReadings& pass, std::uint32_t read, ReadFailures& failures, std::uint64_t nowMs)
{
    const std::uint32_t unplugged = failures.record(read, pass.answered, nowMs);
    pass.failing = read & ~pass.answered & ~unplugged;
    return unplugged;
}

void markUnsettled(PassReadings& pass, std::uint32_t& answeredSinceStart)
{
    answeredSinceStart |= pass.answered;
    pass.unsettled = pass.failing & ~answeredSinceStart;
}

namespace {
void postPresence(const BString& target, int id, std::vector<PollEvent>& events)
{
    if (target.IsEmpty())
        return;
    PollEvent event{target, BString()};
    event.payload.Format(u"%d", id);
    events.push_back(std::move(event));
}
}  // namespace

std::uint32_t decideJoysticks(const PassReadings& pass, int polled, JoystickMemory (&memory)[kStateSlots],
                              const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events)
{
    std::uint32_t unplugged = 0;
    for (int id = 0; id < polled; ++id) {
        JoystickMemory& slot = memory[id];
        if ((pass.answered & joystickBit(id)) != 0) {
            // Told first, so that the application can ask what the joystick is before its
            // first reading's events arrive.
            if (!slot.answered && slot.presenceKnown)
                postPresence(targets.connectTarget, id, events);
            const bool paired = (pass.paired & joystickBit(id)) != 0;
            decideTriggers(id, paired ? &pass.triggers[id] : nullptr, slot, targets, events);
            decideJoystickEvents(id, pass.readings[id], slot, targets, threshold, events);
            slot.answered = true;
        } else if (slot.answered && (pass.failing & joystickBit(id)) == 0) {
            decideJoystickGone(id, slot, targets, threshold, events);
            unplugged |= joystickBit(id);
            if (slot.presenceKnown)
                postPresence(targets.disconnectTarget, id, events);
        }
        // A failing joystick the poll holds a reading of is there. One that has answered no
        // pass since the start and that the poll holds nothing of is a hiccup or an unplug
        // still to be told apart: it keeps what the poll knew of it (nothing, right after a
        // start), so that it is not announced as new when it answers.
        if ((pass.unsettled & joystickBit(id)) == 0 || slot.answered)
            slot.presenceKnown = true;
    }
    return unplugged;
}
