// The joystick actions' table, their parsers (the words of `joy plug` read into the
// capabilities a device reports) and their calls into the stand-in driver.
#include "tools/joyhost/joystick_actions.h"

#include <optional>
#include <sstream>

#include "tools/joyhost/host_window.h"
#include "tools/joyhost/script_words.h"

namespace {
constexpr long long kLongestSlowMs = 60000;
// More failing reads than this would be an unplug, which `joy unplug` says plainly.
constexpr long long kMostFailingReads = 1000;

// The flags of `caps=FLAG,...`, added to `capabilities`.
std::string readCapsFlags(const std::string& value, UINT& capabilities)
{
    static const struct {
        const char* name;
        UINT bit;
    } kFlags[] = {{"z", JOYCAPS_HASZ},     {"r", JOYCAPS_HASR},          {"u", JOYCAPS_HASU},       {"v", JOYCAPS_HASV},
                  {"pov", JOYCAPS_HASPOV}, {"pov4dir", JOYCAPS_POV4DIR}, {"povcts", JOYCAPS_POVCTS}};
    std::istringstream flags(value);
    for (std::string flag; std::getline(flags, flag, ',');) {
        bool knownFlag = false;
        for (const auto& entry : kFlags)
            if (flag == entry.name) {
                capabilities |= entry.bit;
                knownFlag = true;
            }
        if (!knownFlag)
            return "caps takes z, r, u, v, pov, pov4dir and povcts, not \"" + flag + "\"";
    }
    return std::string();
}

// The capabilities `joy plug ID KEY=VALUE...` asks for, over those of a plain two-axis,
// twelve-button joystick; why a setting was refused, or nothing.
std::string readPlugSettings(const std::vector<std::string>& words, JOYCAPSA& caps)
{
    caps.wMid = 0x45E;
    caps.wPid = 0x28E;
    lstrcpynA(caps.szPname, "Virtual Joystick", sizeof caps.szPname);
    lstrcpynA(caps.szOEMVxD, "", sizeof caps.szOEMVxD);
    caps.wNumButtons = caps.wMaxButtons = 12;
    caps.wNumAxes = caps.wMaxAxes = 2;
    UINT minimum = 0, maximum = 65535;
    for (std::size_t i = 3; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        const std::string key = words[i].substr(0, equals);
        if (equals == std::string::npos)
            return "joy plug takes KEY=VALUE settings, not \"" + words[i] + "\"";
        const std::string value = words[i].substr(equals + 1);
        std::string refused;
        if (key == "name") {
            lstrcpynA(caps.szPname, toUtf8(unescape(value)).c_str(), sizeof caps.szPname);
        } else if (key == "oem") {
            lstrcpynA(caps.szOEMVxD, toUtf8(unescape(value)).c_str(), sizeof caps.szOEMVxD);
        } else if (key == "mid") {
            refused = readNumber("mid", value, 0, 0xFFFF, caps.wMid, 16);
        } else if (key == "pid") {
            refused = readNumber("pid", value, 0, 0xFFFF, caps.wPid, 16);
        } else if (key == "buttons") {
            refused = readNumber("buttons", value, 0, 32, caps.wNumButtons);
            caps.wMaxButtons = caps.wNumButtons;
        } else if (key == "axes") {
            refused = readNumber("axes", value, 0, 6, caps.wNumAxes);
            caps.wMaxAxes = caps.wNumAxes;
        } else if (key == "range") {
            const std::size_t comma = value.find(',');
            if (comma == std::string::npos)
                return "range takes MIN,MAX, not \"" + value + "\"";
            refused = readNumber("the range's minimum", value.substr(0, comma), 0, 0xFFFFFFFFLL, minimum);
            if (refused.empty())
                refused = readNumber("the range's maximum", value.substr(comma + 1), 0, 0xFFFFFFFFLL, maximum);
        } else if (key == "caps") {
            refused = readCapsFlags(value, caps.wCaps);
        } else {
            return "joy plug has no setting \"" + key + "\" (name, oem, mid, pid, buttons, axes, caps, range)";
        }
        if (!refused.empty())
            return refused;
    }
    caps.wXmin = caps.wYmin = caps.wZmin = caps.wRmin = caps.wUmin = caps.wVmin = minimum;
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = maximum;
    return std::string();
}
}

const std::vector<JoystickActions::Action>& JoystickActions::actions()
{
    static const std::vector<Action> kActions = {
        {"plug",
         "ID [name=TEXT] [oem=TEXT] [mid=HEX] [pid=HEX] [buttons=N] [axes=N]\n"
         "[caps=z,r,u,v,pov,pov4dir,povcts] [range=MIN,MAX]",
         "", true, 0, kAnyWords, "", &JoystickActions::plug},
        {"unplug", "ID", "", true, 0, 0, "joy unplug takes one ID", &JoystickActions::unplug},
        {"fail", "ID N",
         "the next N position reads of joystick ID fail while it\nstays plugged in (at most 1000), as a real "
         "driver's do now\nand then",
         true, 1, 1, "joy fail takes an ID and a number of reads", &JoystickActions::failReads},
        {"move", "ID [x=N] [y=N] [z=N] [r=N] [u=N] [v=N]", "", true, 0, kAnyWords, "", &JoystickActions::move},
        {"pov", "ID DEGREES|center", "the hat, in degrees clockwise from forward", true, 1, 1,
         "joy pov takes an ID and DEGREES or center", &JoystickActions::pov},
        {"press", "ID BUTTON...", "", true, 1, kAnyWords, "joy press takes an ID and one or more buttons",
         &JoystickActions::press},
        {"release", "ID BUTTON...", "", true, 1, kAnyWords, "joy release takes an ID and one or more buttons",
         &JoystickActions::release},
        {"slow", "MS",
         "from now on every position or capabilities call for an id\nwith no joystick waits MS milliseconds (at "
         "most 60000)\nbefore it answers, as Wine's own driver does while it\nlooks for devices again; joy slow 0 "
         "switches it off",
         false, 1, 1, "joy slow takes one number of milliseconds", &JoystickActions::slow},
    };
    return kActions;
}

std::string JoystickActions::run(const Words& words)
{
    if (!joysticks_.available())
        return kNoVirtualJoysticks;
    return runScriptAction(*this, actions(), words, "the joystick id", kLastJoystickId);
}

std::string JoystickActions::slow(UINT, const Words& words)
{
    UINT milliseconds = 0;
    if (std::string refused = readNumber("joy slow", words[2], 0, kLongestSlowMs, milliseconds); !refused.empty())
        return refused;
    return joysticks_.setAbsentDelay(milliseconds) ? std::string() : "the virtual joystick driver refused it";
}

std::string JoystickActions::unplug(UINT id, const Words& words)
{
    return joysticks_.unplug(id) ? std::string() : absent(words);
}

std::string JoystickActions::failReads(UINT id, const Words& words)
{
    UINT count = 0;
    if (std::string refused = readNumber("the number of reads", words[3], 0, kMostFailingReads, count);
        !refused.empty())
        return refused;
    return joysticks_.failReads(id, count) ? std::string() : absent(words);
}

std::string JoystickActions::move(UINT id, const Words& words)
{
    return changeState(id, words, [&](JOYINFOEX& state) -> std::string {
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::size_t equals = words[i].find('=');
            const std::string axis = words[i].substr(0, equals);
            DWORD* field = axis == "x"   ? &state.dwXpos
                           : axis == "y" ? &state.dwYpos
                           : axis == "z" ? &state.dwZpos
                           : axis == "r" ? &state.dwRpos
                           : axis == "u" ? &state.dwUpos
                           : axis == "v" ? &state.dwVpos
                                         : nullptr;
            if (field == nullptr || equals == std::string::npos)
                return "joy move takes AXIS=N for the axes x, y, z, r, u and v, not \"" + words[i] + "\"";
            if (std::string refused = readNumber(axis, words[i].substr(equals + 1), 0, 0xFFFFFFFFLL, *field);
                !refused.empty())
                return refused;
        }
        return std::string();
    });
}

std::string JoystickActions::pov(UINT id, const Words& words)
{
    return changeState(id, words, [&](JOYINFOEX& state) -> std::string {
        if (words[3] == "center") {
            state.dwPOV = JOY_POVCENTERED;
            return std::string();
        }
        const std::optional<long long> degrees = parseNumber(words[3], 0, 359);
        if (!degrees)
            return "the hat takes degrees from 0 to 359 or center, not \"" + words[3] + "\"";
        state.dwPOV = static_cast<DWORD>(*degrees * 100);
        return std::string();
    });
}

std::string JoystickActions::press(UINT id, const Words& words) { return setButtons(id, words, true); }

std::string JoystickActions::release(UINT id, const Words& words) { return setButtons(id, words, false); }

std::string JoystickActions::setButtons(UINT id, const Words& words, bool pressed)
{
    return changeState(id, words, [&](JOYINFOEX& state) -> std::string {
        for (std::size_t i = 3; i < words.size(); ++i) {
            int button = 0;
            if (std::string refused = readNumber("a button", words[i], 0, 31, button); !refused.empty())
                return refused;
            const DWORD bit = DWORD{1} << button;
            state.dwButtons = pressed ? (state.dwButtons | bit) : (state.dwButtons & ~bit);
        }
        return std::string();
    });
}

std::string JoystickActions::changeState(UINT id, const Words& words,
                                         const std::function<std::string(JOYINFOEX&)>& change)
{
    JOYINFOEX state{};
    if (!joysticks_.state(id, state))
        return absent(words);
    if (std::string refused = change(state); !refused.empty())
        return refused;
    return joysticks_.setState(id, state) ? std::string() : "the virtual joystick driver refused it";
}

std::string JoystickActions::absent(const Words& words) { return "no joystick is plugged in as " + words[2]; }

std::string JoystickActions::plug(UINT id, const Words& words)
{
    JOYCAPSA caps{};
    if (std::string refused = readPlugSettings(words, caps); !refused.empty())
        return refused;
    return joysticks_.plug(id, caps) ? std::string() : "the virtual joystick driver refused it";
}
