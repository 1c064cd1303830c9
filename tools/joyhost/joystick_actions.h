// The `joy` command's actions: one table row per action, each with the function that reads
// its words and drives the virtual joysticks (virtual_joysticks.h) as the script asked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/joyhost/virtual_joysticks.h"

class JoystickActions {
public:
    using Words = std::vector<std::string>;

    // The words after `joy`: the first is the action, the second (when `takesId`) the
    // joystick's id; the counts are of the words after those (a line with fewer or more is
    // refused with `wrongWords`). `run` gets the whole line's words and the id read from
    // them, and returns why it refused them, or nothing when it ran.
    struct Action {
        const char* name;
        const char* arguments;  // a '\n' continues it on the next line, under itself
        const char* help;       // likewise
        bool takesId;
        std::size_t fewestWords;
        std::size_t mostWords;
        const char* wrongWords;
        std::string (JoystickActions::*run)(UINT id, const Words& words);
    };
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
