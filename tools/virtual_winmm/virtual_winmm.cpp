// A stand-in winmm.dll: a virtual joystick driver. Placed beside a program (and preferred
// to the system's with WINEDLLOVERRIDES=winmm=n,b), it answers the joystick functions from
// virtual devices that the program plugs in, moves and presses through the extra
// VirtualJoystick* exports, so the shipping plug-in runs unmodified without hardware.
// It can also be made slow for ids with no device, the way Wine's own driver is when it
// looks for devices again (VirtualJoystickSetAbsentDelay), or held inside such a search
// with the driver's own lock taken until the program releases it (VirtualJoystickHoldSearches),
// and made to fail a device's next reads (VirtualJoystickFailReads).
// The few other functions a process may want from winmm are answered from kernel32.
#include <cstring>
#include <mutex>

// This DLL defines the winmm functions itself rather than importing them.
#define _WINMM_
#include <windows.h>
#include <mmsystem.h>

#include "platform/runtime_thread_state.h"

namespace {
constexpr UINT kDeviceIds = 16;

struct VirtualDevice {
    bool plugged = false;
    // How many of the next position reads fail although the device is there, as a real
    // driver's do now and then (a transfer lost, the device busy).
    UINT failingReads = 0;
    JOYCAPSA caps{};
    JOYINFOEX state{};
};

// A delay longer than this is a hang, not a slow driver: refused.
constexpr UINT kLongestAbsentDelayMs = 60000;

std::mutex devicesMutex;
VirtualDevice devices[kDeviceIds];
LONG positionReads = 0;
LONG absentReads = 0;
LONG absentDelayMs = 0;

// A held search holds the driver's lock, which every joystick call takes as it begins, as a
// driver does that locks its device list while it looks for devices: a thread ended inside
// the search leaves every later call in the process waiting.
CRITICAL_SECTION searchLock;
HANDLE searchesReleased = nullptr;  // manual-reset; reset while searches are held
LONG searchesHeld = 0;
LONG searchesInside = 0;

void waitForASearchUnderWay()
{
    EnterCriticalSection(&searchLock);
    LeaveCriticalSection(&searchLock);
}

// Wine's driver re-enumerates its devices from inside a call for an id that has none, so
// only that caller waits; the wait is taken with no lock held, so that the devices that are
// there stay readable from other threads meanwhile, as they are from a real driver. A held
// search is the other kind, holding its lock until released (at the longest for the
// longest delay).
void waitLikeASearchingDriver()
{
    if (InterlockedCompareExchange(&searchesHeld, 0, 0) != 0) {
        EnterCriticalSection(&searchLock);
        InterlockedIncrement(&searchesInside);
        WaitForSingleObject(searchesReleased, kLongestAbsentDelayMs);
        InterlockedDecrement(&searchesInside);
        LeaveCriticalSection(&searchLock);
        return;
    }
    const LONG milliseconds = InterlockedCompareExchange(&absentDelayMs, 0, 0);
    if (milliseconds > 0)
        Sleep(static_cast<DWORD>(milliseconds));
}
}

// Loaded and unloaded with each plug-in that imports it: like the plug-in, it gives back
// what its threads runtime kept for the loading and the unloading thread, and its slot.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        adoptRuntimeThreadState(instance);
        InitializeCriticalSection(&searchLock);
        searchesReleased = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        if (searchesReleased == nullptr)
            return FALSE;
    }
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        CloseHandle(searchesReleased);
        DeleteCriticalSection(&searchLock);
        releaseRuntimeThreadState(instance);
    }
    return TRUE;
}

extern "C" {

UINT WINAPI joyGetNumDevs() { return kDeviceIds; }

MMRESULT WINAPI joyGetPosEx(UINT id, LPJOYINFOEX info)
{
    waitForASearchUnderWay();
    InterlockedIncrement(&positionReads);
    if (info == nullptr)
        return MMSYSERR_INVALPARAM;
    if (id >= kDeviceIds)
        return JOYERR_PARMS;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        VirtualDevice& device = devices[id];
        if (device.plugged && device.failingReads > 0) {
            --device.failingReads;
            return JOYERR_UNPLUGGED;
        }
        if (device.plugged) {
            const DWORD size = info->dwSize;
            const DWORD flags = info->dwFlags;
            *info = device.state;
            info->dwSize = size;
            info->dwFlags = flags;
            return JOYERR_NOERROR;
        }
    }
    InterlockedIncrement(&absentReads);
    waitLikeASearchingDriver();
    return JOYERR_UNPLUGGED;
}

MMRESULT WINAPI joyGetPos(UINT id, LPJOYINFO info)
{
    JOYINFOEX extended{};
    extended.dwSize = sizeof extended;
    extended.dwFlags = JOY_RETURNALL;
    const MMRESULT result = info != nullptr ? joyGetPosEx(id, &extended) : MMSYSERR_INVALPARAM;
    if (result == JOYERR_NOERROR) {
        info->wXpos = extended.dwXpos;
        info->wYpos = extended.dwYpos;
        info->wZpos = extended.dwZpos;
        info->wButtons = extended.dwButtons & 0xF;
    }
    return result;
}

MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT size)
{
    waitForASearchUnderWay();
    if (caps == nullptr || size < sizeof(JOYCAPSA))
        return MMSYSERR_INVALPARAM;
    if (id >= kDeviceIds)
        return JOYERR_PARMS;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        if (devices[id].plugged) {
            *caps = devices[id].caps;
            return JOYERR_NOERROR;
        }
    }
    waitLikeASearchingDriver();
    return JOYERR_UNPLUGGED;
}

MMRESULT WINAPI joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size)
{
    if (caps == nullptr || size < sizeof(JOYCAPSW))
        return MMSYSERR_INVALPARAM;
    JOYCAPSA narrow{};
    // Waits for an absent id inside the narrow call, once.
    const MMRESULT result = joyGetDevCapsA(id, &narrow, sizeof narrow);
    if (result != JOYERR_NOERROR)
        return result;
    std::memset(caps, 0, sizeof(JOYCAPSW));
    caps->wMid = narrow.wMid;
    caps->wPid = narrow.wPid;
    MultiByteToWideChar(CP_ACP, 0, narrow.szPname, -1, caps->szPname, MAXPNAMELEN);
    caps->wNumButtons = narrow.wNumButtons;
    caps->wCaps = narrow.wCaps;
    caps->wNumAxes = narrow.wNumAxes;
    return JOYERR_NOERROR;
}

DWORD WINAPI timeGetTime() { return GetTickCount(); }
MMRESULT WINAPI timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
MMRESULT WINAPI timeEndPeriod(UINT) { return TIMERR_NOERROR; }

// Plugs a device in at `id` with the given capabilities, centred and with no button down.
BOOL WINAPI VirtualJoystickPlug(UINT id, const JOYCAPSA* caps)
{
    if (id >= kDeviceIds || caps == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(devicesMutex);
    VirtualDevice& device = devices[id];
    device.plugged = true;
    device.failingReads = 0;
    device.caps = *caps;
    device.state = JOYINFOEX{};
    device.state.dwSize = sizeof(JOYINFOEX);
    device.state.dwXpos = (caps->wXmin + caps->wXmax) / 2;
    device.state.dwYpos = (caps->wYmin + caps->wYmax) / 2;
    device.state.dwZpos = (caps->wZmin + caps->wZmax) / 2;
    device.state.dwRpos = (caps->wRmin + caps->wRmax) / 2;
    device.state.dwUpos = (caps->wUmin + caps->wUmax) / 2;
    device.state.dwVpos = (caps->wVmin + caps->wVmax) / 2;
    device.state.dwPOV = JOY_POVCENTERED;
    return TRUE;
}

BOOL WINAPI VirtualJoystickUnplug(UINT id)
{
    if (id >= kDeviceIds)
        return FALSE;
    std::lock_guard<std::mutex> lock(devicesMutex);
    devices[id].plugged = false;
    return TRUE;
}

// Reads or replaces the whole state of a plugged device (positions, buttons, hat).
BOOL WINAPI VirtualJoystickGetState(UINT id, JOYINFOEX* state)
{
    if (id >= kDeviceIds || state == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(devicesMutex);
    if (!devices[id].plugged)
        return FALSE;
    *state = devices[id].state;
    return TRUE;
}

BOOL WINAPI VirtualJoystickSetState(UINT id, const JOYINFOEX* state)
{
    if (id >= kDeviceIds || state == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(devicesMutex);
    if (!devices[id].plugged)
        return FALSE;
    devices[id].state = *state;
    devices[id].state.dwSize = sizeof(JOYINFOEX);
    return TRUE;
}

// The next `count` position reads of the plugged device at `id` fail (0 ends that at once);
// its state stays as it is. A device plugged in again starts with none failing.
BOOL WINAPI VirtualJoystickFailReads(UINT id, UINT count)
{
    if (id >= kDeviceIds)
        return FALSE;
    std::lock_guard<std::mutex> lock(devicesMutex);
    if (!devices[id].plugged)
        return FALSE;
    devices[id].failingReads = count;
    return TRUE;
}

// How many position reads there have been: lets a host count poll passes.
LONG WINAPI VirtualJoystickPositionReads() { return InterlockedCompareExchange(&positionReads, 0, 0); }

// How many of them asked for an id below 16 with no device plugged in: proves that a poll
// still probes the absent ids (which is what makes the system's driver slow).
LONG WINAPI VirtualJoystickAbsentReads() { return InterlockedCompareExchange(&absentReads, 0, 0); }

// From now on every joyGetPosEx, joyGetPos and joyGetDevCaps call for an id below 16 with
// no device plugged in sleeps `milliseconds` before it answers; 0 (the default) switches
// that off. Calls already sleeping keep their delay.
BOOL WINAPI VirtualJoystickSetAbsentDelay(UINT milliseconds)
{
    if (milliseconds > kLongestAbsentDelayMs)
        return FALSE;
    InterlockedExchange(&absentDelayMs, static_cast<LONG>(milliseconds));
    return TRUE;
}

// While `hold` is true, every call for an id below 16 with no device plugged in is held
// inside its search, with the driver's lock (which every joystick call takes as it begins)
// taken, until a call with false releases them all.
BOOL WINAPI VirtualJoystickHoldSearches(BOOL hold)
{
    if (hold) {
        ResetEvent(searchesReleased);
        InterlockedExchange(&searchesHeld, 1);
    } else {
        InterlockedExchange(&searchesHeld, 0);
        SetEvent(searchesReleased);
    }
    return TRUE;
}

// How many calls are held inside a search now.
LONG WINAPI VirtualJoystickSearchesInside() { return InterlockedCompareExchange(&searchesInside, 0, 0); }
}
