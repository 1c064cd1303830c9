// The shipping plug-in's joysticks: the Windows multimedia joystick functions, with XInput's
// gamepads beside them (gamepad_device.h), which read the triggers and drive the motors of
// the joysticks paired with them.
#include "joystick/system_joystick_device.h"

#include <cstring>
#include <new>

#include <windows.h>
#include <mmsystem.h>

#include "joystick/gamepad_device.h"
#include "joystick/pad_slots.h"

namespace {
class WinmmJoystickDevice final : public JoystickDevice {
public:
    int deviceCount() override;
    bool readPosition(int id, JoystickReading& out) override;
    bool readCapabilities(int id, JoystickCapabilities& out) override;
};
}

// The number of ids the driver supports, not of joysticks plugged in: an id below it can still
// fail to read.
int WinmmJoystickDevice::deviceCount() { return static_cast<int>(joyGetNumDevs()); }

bool WinmmJoystickDevice::readPosition(int id, JoystickReading& out)
{
    JOYINFOEX info{};
    // joyGetPosEx tells the structure's version by this size, so it must be set before the call.
    info.dwSize = sizeof(JOYINFOEX);
    info.dwFlags = JOY_RETURNALL;
    // An error of any kind returns before `out` is touched, so on false the caller still has its
    // old values.
    if (joyGetPosEx(static_cast<UINT>(id), &info) != JOYERR_NOERROR)
        return false;
    out.x = info.dwXpos;
    out.y = info.dwYpos;
    out.z = info.dwZpos;
    out.r = info.dwRpos;
    out.u = info.dwUpos;
    out.v = info.dwVpos;
    out.buttons = info.dwButtons;
    out.pov = info.dwPOV;
    return true;
}

bool WinmmJoystickDevice::readCapabilities(int id, JoystickCapabilities& out)
{
    JOYCAPSA caps{};
    if (joyGetDevCapsA(static_cast<UINT_PTR>(id), &caps, sizeof(JOYCAPSA)) != JOYERR_NOERROR)
        return false;
    out.manufacturerId = caps.wMid;
    out.productId = caps.wPid;
    // The destination's size sets the length, so productName must not be larger than szPname, or
    // the copy would read past it. The bytes stay in the ANSI code page, as the A function returns
    // them.
    std::memcpy(out.productName, caps.szPname, sizeof(out.productName));
    out.xMin = caps.wXmin;
    out.xMax = caps.wXmax;
    out.yMin = caps.wYmin;
    out.yMax = caps.wYmax;
    out.zMin = caps.wZmin;
    out.zMax = caps.wZmax;
    out.rMin = caps.wRmin;
    out.rMax = caps.wRmax;
    out.uMin = caps.wUmin;
    out.uMax = caps.wUmax;
    out.vMin = caps.wVmin;
    out.vMax = caps.wVmax;
    out.numButtons = caps.wNumButtons;
    out.capabilityFlags = caps.wCaps;
    out.maxAxes = caps.wMaxAxes;
    out.numAxes = caps.wNumAxes;
    out.maxButtons = caps.wMaxButtons;
    std::memcpy(out.oemName, caps.szOEMVxD, sizeof(out.oemName));
    return true;
}

namespace {
struct SystemDevices {
    WinmmJoystickDevice winmm;
    GamepadJoystickDevice withPads{winmm, systemPadSlots()};
};
}

JoystickDevice& systemJoystickDevice()
{
    // Never destroyed: a function's static goes at unload before the module's, which still
    // read the device (the poll's threads, until the teardown has seen them gone).
    alignas(SystemDevices) static unsigned char storage[sizeof(SystemDevices)];
    static SystemDevices* const devices = new (storage) SystemDevices();
    return devices->withPads;
}
