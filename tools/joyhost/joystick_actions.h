// The `joy` command's actions: one table row per action, each with the function that reads
// its words and drives the virtual joysticks (virtual_joysticks.h) as the script asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/joyhost/script_actions.h"
#include "tools/joyhost/virtual_joysticks.h"

class JoystickActions {
public:
    using Words = std::vector<std::string>;
    using Action = ScriptAction<JoystickActions>;
    // In the order help lists them.
    static const std::vector<Action>& actions();

    // Runs the line `joy ACTION ...`; why it was refused, or nothing when it ran.
    std::string run(const Words& words);

private:
    std::string plug(UINT id, const Words& words);
    std::string unplug(UINT id, const Words& words);
    std::string failReads(UINT id, const Words& words);
    std::string move(UINT id, const Words& words);
    std::string pov(UINT id, const Words& words);
    std::string press(UINT id, const Words& words);
    std::string release(UINT id, const Words& words);
    std::string slow(UINT id, const Words& words);
    std::string setButtons(UINT id, const Words& words, bool pressed);
    // Reads the joystick's state, lets `change` alter it and writes it back.
    std::string changeState(UINT id, const Words& words, const std::function<std::string(JOYINFOEX&)>& change);
    static std::string absent(const Words& words);

    VirtualJoysticks joysticks_;
};
