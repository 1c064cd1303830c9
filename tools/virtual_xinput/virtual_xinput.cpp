// A stand-in xinput1_4.dll: four virtual gamepad slots. Installed where the system's XInput
// is (scripts/wine-env), it answers the XInput calls of the unmodified plug-in from pads that
// a program plugs in, presses and unplugs through the extra VirtualPad* exports, counts the
// calls per slot and records every change of a pad's motor speeds for the program to take.
// A plain DLL: it needs nothing of the C++ runtime, so it keeps no runtime state in the
// threads that load and unload it, and needs no entry function of its own.
#include <windows.h>
#include <xinput.h>

namespace {
constexpr DWORD kSlots = XUSER_MAX_COUNT;
// The motor changes kept until taken: a program that never takes them loses the oldest, so a
// long run cannot grow without bound.
constexpr DWORD kMotorChangesKept = 1024;

struct Pad {
    bool connected = false;
    DWORD packetNumber = 0;
    XINPUT_GAMEPAD gamepad{};
    WORD strong = 0;
    WORD weak = 0;
};

struct MotorChange {
    DWORD slot;
    WORD strong;
    WORD weak;
};

// One lock for everything, held only inside an export and never while waiting on anything.
SRWLOCK padsLock = SRWLOCK_INIT;
Pad pads[kSlots];
LONG stateReads[kSlots];
LONG setStateCalls[kSlots];
MotorChange motorChanges[kMotorChangesKept];
DWORD oldestMotorChange = 0;
DWORD motorChangeCount = 0;
// What the last XInputEnable asked for, kept and nothing more: the system's would report
// neutral pads and still motors while disabled, which no test of ours asks for.
LONG enabled = TRUE;

class PadsGuard {
public:
    PadsGuard() { AcquireSRWLockExclusive(&padsLock); }
    ~PadsGuard() { ReleaseSRWLockExclusive(&padsLock); }
    PadsGuard(const PadsGuard&) = delete;
    PadsGuard& operator=(const PadsGuard&) = delete;
};

void recordMotorChangeLocked(DWORD slot, WORD strong, WORD weak)
{
    if (motorChangeCount == kMotorChangesKept) {
        oldestMotorChange = (oldestMotorChange + 1) % kMotorChangesKept;
        --motorChangeCount;
    }
    motorChanges[(oldestMotorChange + motorChangeCount) % kMotorChangesKept] = {slot, strong, weak};
    ++motorChangeCount;
}

bool sameGamepad(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b)
{
    return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger && a.bRightTrigger == b.bRightTrigger &&
           a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY && a.sThumbRX == b.sThumbRX && a.sThumbRY == b.sThumbRY;
}

// The connected pad in `slot`, or null; the lock is held.
Pad* connectedPadLocked(DWORD slot) { return slot < kSlots && pads[slot].connected ? &pads[slot] : nullptr; }

// A counted call's start, as XInput checks its arguments: the call counted for its slot, then
// the pad it is answered from, or null with `result` saying why not.
Pad* countedCallLocked(DWORD slot, LONG (&counts)[kSlots], const void* argument, DWORD& result)
{
    if (slot >= kSlots) {
        result = ERROR_BAD_ARGUMENTS;
        return nullptr;
    }
    ++counts[slot];
    Pad* pad = argument != nullptr ? connectedPadLocked(slot) : nullptr;
    result = argument == nullptr ? ERROR_BAD_ARGUMENTS : pad == nullptr ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
    return pad;
}
}

extern "C" {

DWORD WINAPI XInputGetState(DWORD slot, XINPUT_STATE* state)
{
    PadsGuard guard;
    DWORD result = ERROR_SUCCESS;
    if (const Pad* pad = countedCallLocked(slot, stateReads, state, result)) {
        state->dwPacketNumber = pad->packetNumber;
        state->Gamepad = pad->gamepad;
    }
    return result;
}

DWORD WINAPI XInputSetState(DWORD slot, XINPUT_VIBRATION* vibration)
{
    PadsGuard guard;
    DWORD result = ERROR_SUCCESS;
    Pad* pad = countedCallLocked(slot, setStateCalls, vibration, result);
    if (pad != nullptr && (vibration->wLeftMotorSpeed != pad->strong || vibration->wRightMotorSpeed != pad->weak)) {
        pad->strong = vibration->wLeftMotorSpeed;
        pad->weak = vibration->wRightMotorSpeed;
        recordMotorChangeLocked(slot, pad->strong, pad->weak);
    }
    return result;
}

// A wired Xbox 360 pad: every button, full resolution on every axis, both motors.
DWORD WINAPI XInputGetCapabilities(DWORD slot, DWORD flags, XINPUT_CAPABILITIES* caps)
{
    if (slot >= kSlots || caps == nullptr || (flags & ~DWORD{XINPUT_FLAG_GAMEPAD}) != 0)
        return ERROR_BAD_ARGUMENTS;
    PadsGuard guard;
    if (connectedPadLocked(slot) == nullptr)
        return ERROR_DEVICE_NOT_CONNECTED;
    *caps = XINPUT_CAPABILITIES{};
    caps->Type = XINPUT_DEVTYPE_GAMEPAD;
    caps->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    caps->Flags = 0;
    caps->Gamepad.wButtons = XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_DOWN | XINPUT_GAMEPAD_DPAD_LEFT |
                             XINPUT_GAMEPAD_DPAD_RIGHT | XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK |
                             XINPUT_GAMEPAD_LEFT_THUMB | XINPUT_GAMEPAD_RIGHT_THUMB | XINPUT_GAMEPAD_LEFT_SHOULDER |
                             XINPUT_GAMEPAD_RIGHT_SHOULDER | XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B | XINPUT_GAMEPAD_X |
                             XINPUT_GAMEPAD_Y;
    caps->Gamepad.bLeftTrigger = caps->Gamepad.bRightTrigger = 0xFF;
    caps->Gamepad.sThumbLX = caps->Gamepad.sThumbLY = caps->Gamepad.sThumbRX = caps->Gamepad.sThumbRY =
        static_cast<SHORT>(0xFFFF);
    caps->Vibration.wLeftMotorSpeed = caps->Vibration.wRightMotorSpeed = 0xFFFF;
    return ERROR_SUCCESS;
}

void WINAPI XInputEnable(BOOL enable) { InterlockedExchange(&enabled, enable ? TRUE : FALSE); }

// Connects a pad in `slot`: neutral, motors still, packet number 1.
BOOL WINAPI VirtualPadPlug(DWORD slot)
{
    if (slot >= kSlots)
        return FALSE;
    PadsGuard guard;
    if (pads[slot].connected)
        return FALSE;
    pads[slot] = Pad{};
    pads[slot].connected = true;
    pads[slot].packetNumber = 1;
    return TRUE;
}

// Disconnects it; its motor speeds are forgotten without a motor change.
BOOL WINAPI VirtualPadUnplug(DWORD slot)
{
    PadsGuard guard;
    Pad* pad = connectedPadLocked(slot);
    if (pad == nullptr)
        return FALSE;
    *pad = Pad{};
    return TRUE;
}

// Replaces the pad's state; the packet number grows by one when anything differs.
BOOL WINAPI VirtualPadSetGamepad(DWORD slot, const XINPUT_GAMEPAD* gamepad)
{
    if (gamepad == nullptr)
        return FALSE;
    PadsGuard guard;
    Pad* pad = connectedPadLocked(slot);
    if (pad == nullptr)
        return FALSE;
    if (!sameGamepad(pad->gamepad, *gamepad)) {
        pad->gamepad = *gamepad;
        ++pad->packetNumber;
    }
    return TRUE;
}

BOOL WINAPI VirtualPadGetGamepad(DWORD slot, XINPUT_GAMEPAD* gamepad)
{
    if (gamepad == nullptr)
        return FALSE;
    PadsGuard guard;
    const Pad* pad = connectedPadLocked(slot);
    if (pad == nullptr)
        return FALSE;
    *gamepad = pad->gamepad;
    return TRUE;
}

// XInputGetState calls for `slot` since the load or the last count reset.
LONG WINAPI VirtualPadStateReads(DWORD slot)
{
    PadsGuard guard;
    return slot < kSlots ? stateReads[slot] : 0;
}

// XInputSetState calls for `slot`, likewise.
LONG WINAPI VirtualPadSetStateCalls(DWORD slot)
{
    PadsGuard guard;
    return slot < kSlots ? setStateCalls[slot] : 0;
}

void WINAPI VirtualPadResetCounts()
{
    PadsGuard guard;
    for (DWORD slot = 0; slot < kSlots; ++slot)
        stateReads[slot] = setStateCalls[slot] = 0;
}

// The speeds the pad runs at now: strong is the low-frequency motor (wLeftMotorSpeed).
BOOL WINAPI VirtualPadMotorSpeeds(DWORD slot, WORD* strong, WORD* weak)
{
    PadsGuard guard;
    const Pad* pad = connectedPadLocked(slot);
    if (pad == nullptr)
        return FALSE;
    if (strong != nullptr)
        *strong = pad->strong;
    if (weak != nullptr)
        *weak = pad->weak;
    return TRUE;
}

// Takes the oldest motor change not taken yet; FALSE when there is none.
BOOL WINAPI VirtualPadTakeMotorChange(DWORD* slot, WORD* strong, WORD* weak)
{
    PadsGuard guard;
    if (motorChangeCount == 0)
        return FALSE;
    const MotorChange change = motorChanges[oldestMotorChange];
    oldestMotorChange = (oldestMotorChange + 1) % kMotorChangesKept;
    --motorChangeCount;
    if (slot != nullptr)
        *slot = change.slot;
    if (strong != nullptr)
        *strong = change.strong;
    if (weak != nullptr)
        *weak = change.weak;
    return TRUE;
}

// Every slot empty, no motor change kept, every count zero: a test's clean start.
void WINAPI VirtualPadUnplugAll()
{
    PadsGuard guard;
    for (DWORD slot = 0; slot < kSlots; ++slot) {
        pads[slot] = Pad{};
        stateReads[slot] = setStateCalls[slot] = 0;
    }
    oldestMotorChange = motorChangeCount = 0;
    InterlockedExchange(&enabled, TRUE);
}
}
