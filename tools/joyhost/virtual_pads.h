// The stand-in XInput's controls and calls, in the xinput1_4.dll of the system folder: the
// module the plug-in loads. Only the stand-in (tools/virtual_xinput) has the controls; with
// Wine's own XInput, or none at all (JOY_XINPUT=wine, none), available() is false and
// nothing stays loaded.
#pragma once

#include <windows.h>
#include <xinput.h>

#include <string>

#include "host/unique_module.h"

class VirtualPads {
public:
    struct MotorChange {
        DWORD slot = 0;
        WORD strong = 0;  // the low-frequency motor, XInput's wLeftMotorSpeed
        WORD weak = 0;
    };

    // `<system folder>\xinput1_4.dll`, where the plug-in looks for XInput first.
    static std::wstring systemPath();

    // Loads that file and, when it is the stand-in, holds it while this lives, so the pads
    // outlive a plug-in's unload.
    VirtualPads();
    bool available() const { return static_cast<bool>(module_); }
    HMODULE module() const { return module_.get(); }

    // The controls (each false, or 0, without the stand-in).
    bool plug(DWORD slot) const;
    bool unplug(DWORD slot) const;
    bool setGamepad(DWORD slot, const XINPUT_GAMEPAD& gamepad) const;
    bool gamepad(DWORD slot, XINPUT_GAMEPAD& gamepad) const;
    long stateReads(DWORD slot) const;
    long setStateCalls(DWORD slot) const;
    void resetCounts() const;
    bool motorSpeeds(DWORD slot, WORD& strong, WORD& weak) const;
    // Takes the oldest motor change the stand-in recorded; false when there is none.
    bool takeMotorChange(MotorChange& change) const;
    void unplugAll() const;

    // The stand-in's XInput calls, as the plug-in makes them (pointers passed on as they
    // are, null too); ERROR_DEVICE_NOT_CONNECTED without the stand-in.
    DWORD getState(DWORD slot, XINPUT_STATE* state) const;
    DWORD setState(DWORD slot, XINPUT_VIBRATION* vibration) const;
    DWORD getCapabilities(DWORD slot, DWORD flags, XINPUT_CAPABILITIES* caps) const;

private:
    using SlotFunction = BOOL(WINAPI*)(DWORD);
    using GamepadFunction = BOOL(WINAPI*)(DWORD, XINPUT_GAMEPAD*);
    using SetGamepadFunction = BOOL(WINAPI*)(DWORD, const XINPUT_GAMEPAD*);
    using CountFunction = LONG(WINAPI*)(DWORD);
    using AllFunction = void(WINAPI*)();
    using MotorSpeedsFunction = BOOL(WINAPI*)(DWORD, WORD*, WORD*);
    using TakeMotorChangeFunction = BOOL(WINAPI*)(DWORD*, WORD*, WORD*);
    using GetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
    using SetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);
    using GetCapabilitiesFunction = DWORD(WINAPI*)(DWORD, DWORD, XINPUT_CAPABILITIES*);

    host::UniqueModule module_;
    SlotFunction plug_ = nullptr;
    SlotFunction unplug_ = nullptr;
    SetGamepadFunction setGamepad_ = nullptr;
    GamepadFunction getGamepad_ = nullptr;
    CountFunction stateReads_ = nullptr;
    CountFunction setStateCalls_ = nullptr;
    AllFunction resetCounts_ = nullptr;
    MotorSpeedsFunction motorSpeeds_ = nullptr;
    TakeMotorChangeFunction takeMotorChange_ = nullptr;
    AllFunction unplugAll_ = nullptr;
    GetStateFunction getState_ = nullptr;
    SetStateFunction setState_ = nullptr;
    GetCapabilitiesFunction getCapabilities_ = nullptr;
};
