// setRumble's checks; see rumble_request.h.
#include "joystick/rumble_request.h"

#include "joystick/joystick_result_codes.h"
#include "joystick/poll_pass.h"
#include "joystick/rumble_schedule.h"

namespace {
bool within(long value, long least, long most) { return value >= least && value <= most; }

constexpr long kFullSpeed = 65535;
}  // namespace

std::int32_t checkRumble(const RumbleRequest& request, JoystickDevice& device, int polled, bool pairHere)
{
    const bool stops = request.strong == 0 && request.weak == 0;
    // Speeds are tested even for a stop, whose time is skipped: 0 and 0 with -5 milliseconds
    // passes, while 1 and 0 with 0 milliseconds is refused.
    if (!within(request.strong, 0, kFullSpeed) || !within(request.weak, 0, kFullSpeed) ||
        (!stops && !within(request.milliseconds, 1, kRumbleCapMs)))
        return kRumbleValueOutOfRange;
    if (!device.preparePads())
        return kNoXInput;
    const int id = static_cast<int>(request.id);
    JoystickReading reading{};
    // The range test comes first, so the device is never asked about an id outside it: with
    // `polled` 16, id 16 stops here.
    if (!within(request.id, 0, polled - 1) || !device.readPosition(id, reading))
        return kNoSuchJoystick;
    if (device.pairedPad(id) < 0 && pairHere) {
        const PassReadings look = readJoysticks(device, polled, allJoysticks(polled));
        device.probePads();
        device.pairPads(JoysticksSeen{look.answered, 0, look.readings, polled, true});
    }
    // Asked again because the look above may have paired it; without `pairHere` the earlier answer
    // stands.
    return device.pairedPad(id) < 0 ? kNoPairedPad : 0;
}
