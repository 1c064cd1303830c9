// The pad actions' table, their parsers, the winmm joystick a pad is mirrored into and the
// printing of the stand-in's motor changes.
#include "tools/joyhost/pad_actions.h"

#include <cstdio>

namespace {
// The winmm joystick as Windows shows a wired Xbox 360 pad: buttons A, B, X, Y, LB, RB,
// Back, Start, LS and RS as 0 to 9; X and Y the left stick, Z both triggers, R and U the
// right stick's Y and X; the d-pad as a four-direction hat.
constexpr struct {
    const char* name;
    WORD xinputBit;
    int winmmButton;  // -1: a direction of the hat
} kPadButtons[] = {
    {"a", XINPUT_GAMEPAD_A, 0},
    {"b", XINPUT_GAMEPAD_B, 1},
    {"x", XINPUT_GAMEPAD_X, 2},
    {"y", XINPUT_GAMEPAD_Y, 3},
    {"lb", XINPUT_GAMEPAD_LEFT_SHOULDER, 4},
    {"rb", XINPUT_GAMEPAD_RIGHT_SHOULDER, 5},
    {"back", XINPUT_GAMEPAD_BACK, 6},
    {"start", XINPUT_GAMEPAD_START, 7},
    {"ls", XINPUT_GAMEPAD_LEFT_THUMB, 8},
    {"rs", XINPUT_GAMEPAD_RIGHT_THUMB, 9},
    {"up", XINPUT_GAMEPAD_DPAD_UP, -1},
    {"down", XINPUT_GAMEPAD_DPAD_DOWN, -1},
    {"left", XINPUT_GAMEPAD_DPAD_LEFT, -1},
    {"right", XINPUT_GAMEPAD_DPAD_RIGHT, -1},
};
constexpr WORD kMirroredButtons = 10;
constexpr WORD kMirroredAxes = 5;
constexpr char kMirroredName[] = "Controller (XBOX 360 For Windows)";
constexpr DWORD kCentre = 32767;

JOYCAPSA mirroredCaps()
{
    JOYCAPSA caps{};
    caps.wMid = 0x045E;
    caps.wPid = 0x028E;
    lstrcpynA(caps.szPname, kMirroredName, sizeof caps.szPname);
    caps.wNumButtons = caps.wMaxButtons = kMirroredButtons;
    caps.wNumAxes = caps.wMaxAxes = kMirroredAxes;
    caps.wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = 65535;
    return caps;
}

// The hat in hundredths of a degree clockwise from up; two neighbouring directions give the
// diagonal between them, opposite ones cancel.
DWORD hatFromDpad(WORD buttons)
{
    const int up = (buttons & XINPUT_GAMEPAD_DPAD_UP) != 0, down = (buttons & XINPUT_GAMEPAD_DPAD_DOWN) != 0;
    const int left = (buttons & XINPUT_GAMEPAD_DPAD_LEFT) != 0, right = (buttons & XINPUT_GAMEPAD_DPAD_RIGHT) != 0;
    const int vertical = up - down, horizontal = right - left;
    if (vertical == 0 && horizontal == 0)
        return JOY_POVCENTERED;
    static const DWORD kHundredths[3][3] = {
        // horizontal -1, 0, 1 for vertical -1 (down), 0, 1 (up)
        {22500, 18000, 13500},
        {27000, JOY_POVCENTERED, 9000},
        {31500, 0, 4500},
    };
    return kHundredths[vertical + 1][horizontal + 1];
}

// The shared Z: centred when the triggers are equal, towards 65535 as the left one wins.
DWORD sharedZ(BYTE left, BYTE right)
{
    const long scaled = (static_cast<long>(left) - right) * 32767;
    return static_cast<DWORD>(static_cast<long>(kCentre) + (scaled + (scaled >= 0 ? 127 : -127)) / 255);
}

// A stick's X as winmm reads it (left 0), and its Y (up 0).
DWORD stickX(SHORT value) { return static_cast<DWORD>(value + 32768); }
DWORD stickY(SHORT value) { return static_cast<DWORD>(32767 - value); }

void mirrorInto(const XINPUT_GAMEPAD& gamepad, JOYINFOEX& state)
{
    state.dwButtons = 0;
    for (const auto& button : kPadButtons)
        if (button.winmmButton >= 0 && (gamepad.wButtons & button.xinputBit) != 0)
            state.dwButtons |= DWORD{1} << button.winmmButton;
    state.dwPOV = hatFromDpad(gamepad.wButtons);
    state.dwXpos = stickX(gamepad.sThumbLX);
    state.dwYpos = stickY(gamepad.sThumbLY);
    state.dwZpos = sharedZ(gamepad.bLeftTrigger, gamepad.bRightTrigger);
    state.dwRpos = stickY(gamepad.sThumbRY);
    state.dwUpos = stickX(gamepad.sThumbRX);
}

std::string absent(UINT slot) { return "no pad is plugged in as " + std::to_string(slot); }
}

const std::vector<PadActions::Action>& PadActions::actions()
{
    static const std::vector<Action> kActions = {
        {"plug", "SLOT [joy=ID]",
         "connect the stand-in XInput pad in SLOT (0 to 3); with\njoy=ID also plug in winmm joystick ID as "
         "Windows shows\nthe pad (\"Controller (XBOX 360 For Windows)\", 10 buttons,\nthe triggers on the shared "
         "Z, R and U the right stick,\nthe d-pad as the hat), into which every change is mirrored",
         true, 0, 1, "pad plug takes a SLOT and joy=ID at most", &PadActions::plug},
        {"unplug", "SLOT", "disconnect it, and unplug its winmm joystick", true, 0, 0, "pad unplug takes one SLOT",
         &PadActions::unplug},
        {"press", "SLOT NAME...", "NAME: a b x y lb rb back start ls rs up down left right", true, 1, kAnyWords,
         "pad press takes a SLOT and one or more button names", &PadActions::buttons},
        {"release", "SLOT NAME...", "", true, 1, kAnyWords, "pad release takes a SLOT and one or more button names",
         &PadActions::buttons},
        {"triggers", "SLOT LEFT RIGHT", "each 0 to 255", true, 2, 2, "pad triggers takes a SLOT, LEFT and RIGHT",
         &PadActions::triggers},
        {"stick", "SLOT left|right X Y", "each -32768 to 32767, up and right positive", true, 3, 3,
         "pad stick takes a SLOT, left or right, X and Y", &PadActions::stick},
    };
    return kActions;
}

std::string PadActions::run(const Words& words)
{
    if (!pads_.available())
        return "no virtual pads: the system folder's xinput1_4.dll is not the stand-in (JOY_XINPUT=standin)";
    return runScriptAction(*this, actions(), words, "the pad slot", kSlots - 1);
}

void PadActions::printMotorChanges() const
{
    bool printed = false;
    for (VirtualPads::MotorChange change; pads_.takeMotorChange(change); printed = true)
        std::printf("  << motor %lu strong=%u weak=%u\n", static_cast<unsigned long>(change.slot),
                    static_cast<unsigned>(change.strong), static_cast<unsigned>(change.weak));
    if (printed)
        std::fflush(stdout);
}

std::string PadActions::plug(UINT slot, const Words& words)
{
    std::optional<UINT> joystick;
    if (words.size() == 4) {
        const std::string& setting = words[3];
        if (setting.compare(0, 4, "joy=") != 0)
            return "pad plug takes joy=ID, not \"" + setting + "\"";
        UINT id = 0;
        if (std::string refused = readNumber("the joystick id", setting.substr(4), 0, kLastJoystickId, id);
            !refused.empty())
            return refused;
        if (!joysticks_.available())
            return kNoVirtualJoysticks;
        JOYINFOEX state{};
        if (joysticks_.state(id, state))
            return "joystick " + std::to_string(id) + " is plugged in already";
        joystick = id;
    }
    if (!pads_.plug(slot))
        return "a pad is plugged in as " + std::to_string(slot) + " already";
    if (joystick && !joysticks_.plug(*joystick, mirroredCaps())) {
        pads_.unplug(slot);
        return "the virtual joystick driver refused it";
    }
    mirrors_[slot] = joystick;
    return mirror(slot, XINPUT_GAMEPAD{});
}

std::string PadActions::unplug(UINT slot, const Words&)
{
    if (!pads_.unplug(slot))
        return absent(slot);
    if (const std::optional<UINT> joystick = mirrors_[slot])
        joysticks_.unplug(*joystick);
    mirrors_[slot].reset();
    return std::string();
}

std::string PadActions::buttons(UINT slot, const Words& words)
{
    const bool pressed = words[1] == "press";
    return changeGamepad(slot, [&](XINPUT_GAMEPAD& gamepad) -> std::string {
        for (std::size_t i = 3; i < words.size(); ++i) {
            WORD bit = 0;
            for (const auto& button : kPadButtons)
                if (words[i] == button.name)
                    bit = button.xinputBit;
            if (bit == 0)
                return "a pad button is one of a b x y lb rb back start ls rs up down left right, not \"" + words[i] +
                       "\"";
            gamepad.wButtons = static_cast<WORD>(pressed ? (gamepad.wButtons | bit) : (gamepad.wButtons & ~bit));
        }
        return std::string();
    });
}

std::string PadActions::triggers(UINT slot, const Words& words)
{
    return changeGamepad(slot, [&](XINPUT_GAMEPAD& gamepad) -> std::string {
        if (std::string refused = readNumber("the left trigger", words[3], 0, 255, gamepad.bLeftTrigger);
            !refused.empty())
            return refused;
        return readNumber("the right trigger", words[4], 0, 255, gamepad.bRightTrigger);
    });
}

std::string PadActions::stick(UINT slot, const Words& words)
{
    return changeGamepad(slot, [&](XINPUT_GAMEPAD& gamepad) -> std::string {
        const std::string& side = words[3];
        if (side != "left" && side != "right")
            return "pad stick takes left or right, not \"" + side + "\"";
        SHORT& x = side == "left" ? gamepad.sThumbLX : gamepad.sThumbRX;
        SHORT& y = side == "left" ? gamepad.sThumbLY : gamepad.sThumbRY;
        if (std::string refused = readNumber("the stick's x", words[4], -32768, 32767, x); !refused.empty())
            return refused;
        return readNumber("the stick's y", words[5], -32768, 32767, y);
    });
}

std::string PadActions::changeGamepad(UINT slot, const std::function<std::string(XINPUT_GAMEPAD&)>& change)
{
    XINPUT_GAMEPAD gamepad{};
    if (!pads_.gamepad(slot, gamepad))
        return absent(slot);
    if (std::string refused = change(gamepad); !refused.empty())
        return refused;
    if (!pads_.setGamepad(slot, gamepad))
        return "the stand-in XInput refused it";
    return mirror(slot, gamepad);
}

std::string PadActions::mirror(UINT slot, const XINPUT_GAMEPAD& gamepad)
{
    const std::optional<UINT> joystick = mirrors_[slot];
    if (!joystick)
        return std::string();
    JOYINFOEX state{};
    if (!joysticks_.state(*joystick, state))
        return "joystick " + std::to_string(*joystick) + ", the mirror of pad " + std::to_string(slot) +
               ", is not plugged in any more";
    mirrorInto(gamepad, state);
    return joysticks_.setState(*joystick, state) ? std::string() : "the virtual joystick driver refused it";
}
