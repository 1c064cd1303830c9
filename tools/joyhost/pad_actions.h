// The `pad` command's actions: one table row per action, each with the function that reads
// its words and drives the stand-in XInput's pads (virtual_pads.h); a pad plugged in with a
// winmm joystick has every change mirrored into it (virtual_joysticks.h), as Windows shows
// an Xbox 360 pad through winmm. Also prints the motor changes the stand-in recorded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/joyhost/script_actions.h"
#include "tools/joyhost/virtual_joysticks.h"
#include "tools/joyhost/virtual_pads.h"

class PadActions {
public:
    using Words = std::vector<std::string>;
    using Action = ScriptAction<PadActions>;
    // In the order help lists them.
    static const std::vector<Action>& actions();

    // Runs the line `pad ACTION ...`; why it was refused, or nothing when it ran.
    std::string run(const Words& words);
    // Prints each motor change recorded since the last call, oldest first, a line each.
    void printMotorChanges() const;

private:
    static constexpr UINT kSlots = XUSER_MAX_COUNT;

    std::string plug(UINT slot, const Words& words);
    std::string unplug(UINT slot, const Words& words);
    // `pad press` and `pad release`, told apart by their action's name.
    std::string buttons(UINT slot, const Words& words);
    std::string triggers(UINT slot, const Words& words);
    std::string stick(UINT slot, const Words& words);
    // Reads the pad's state, lets `change` alter it, writes it back and mirrors it.
    std::string changeGamepad(UINT slot, const std::function<std::string(XINPUT_GAMEPAD&)>& change);
    // Writes the pad's state into its winmm joystick, if it has one.
    std::string mirror(UINT slot, const XINPUT_GAMEPAD& gamepad);

    VirtualPads pads_;
    VirtualJoysticks joysticks_;
    // The winmm joystick each slot's pad is mirrored into.
    std::optional<UINT> mirrors_[kSlots];
};
