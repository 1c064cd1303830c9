// The two halves of one poll pass; see poll_pass.h.
#include "joystick/poll_pass.h"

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
    }
    return pass;
}

void decideJoysticks(const PassReadings& pass, int polled, JoystickMemory (&memory)[kStateSlots],
                     const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events)
{
    for (int id = 0; id < polled; ++id) {
        if ((pass.answered & joystickBit(id)) != 0) {
            decideJoystickEvents(id, pass.readings[id], memory[id], targets, threshold, events);
            memory[id].answered = true;
        } else if (memory[id].answered) {
            decideJoystickGone(id, memory[id], targets, threshold, events);
        }
    }
}
