// Finding the stand-in XInput in the system folder and calling it; see virtual_pads.h.
#include "tools/joyhost/virtual_pads.h"

namespace {
// Binds to the XInput DLL in the system folder and forwards calls to it. The constructor loads the
// module, looks up its exports through findExport and lets the module go unless all were found.
// Each forwarding method tests available() before it uses a pointer, and answers false, 0, nothing
// or ERROR_DEVICE_NOT_CONNECTED without the module.
template <typename Function>
void findExport(HMODULE module, const char* name, Function& function)
{
    // With no module the pointer becomes null without a lookup, so a failed load ends in the same
    // check as a missing export.
    function =
        module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}

std::wstring VirtualPads::systemPath()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small, GetSystemDirectoryW returns the size it needs, not the length
    // written; using that as the count would read past `folder`.
    return std::wstring(folder, length < MAX_PATH ? length : 0) + L"\\xinput1_4.dll";
}

VirtualPads::VirtualPads() : module_(LoadLibraryW(systemPath().c_str()))
{
    // Only borrowed for the lookups; module_ keeps the ownership.
    const HMODULE module = module_.get();
    findExport(module, "XInputGetState", getState_);
    findExport(module, "XInputSetState", setState_);
    findExport(module, "XInputGetCapabilities", getCapabilities_);
    findExport(module, "VirtualPadPlug", plug_);
    findExport(module, "VirtualPadUnplug", unplug_);
    findExport(module, "VirtualPadSetGamepad", setGamepad_);
    findExport(module, "VirtualPadGetGamepad", getGamepad_);
    findExport(module, "VirtualPadStateReads", stateReads_);
    findExport(module, "VirtualPadSetStateCalls", setStateCalls_);
    findExport(module, "VirtualPadResetCounts", resetCounts_);
    findExport(module, "VirtualPadMotorSpeeds", motorSpeeds_);
    findExport(module, "VirtualPadTakeMotorChange", takeMotorChange_);
    findExport(module, "VirtualPadUnplugAll", unplugAll_);
    // Wine's own XInput is left to the plug-in to load and unload as it would without us.
    if (!getState_ || !setState_ || !getCapabilities_ || !plug_ || !unplug_ || !setGamepad_ || !getGamepad_ ||
        !stateReads_ || !setStateCalls_ || !resetCounts_ || !motorSpeeds_ || !takeMotorChange_ || !unplugAll_)
        module_.reset();
}

// Test available(), not the pointer: after the constructor drops a module, the pointers it did
// find still hold addresses in it.
bool VirtualPads::plug(DWORD slot) const { return available() && plug_(slot); }
bool VirtualPads::unplug(DWORD slot) const { return available() && unplug_(slot); }
bool VirtualPads::setGamepad(DWORD slot, const XINPUT_GAMEPAD& gamepad) const
{
    return available() && setGamepad_(slot, &gamepad);
}
bool VirtualPads::gamepad(DWORD slot, XINPUT_GAMEPAD& gamepad) const
{
    return available() && getGamepad_(slot, &gamepad);
}
long VirtualPads::stateReads(DWORD slot) const { return available() ? stateReads_(slot) : 0; }
long VirtualPads::setStateCalls(DWORD slot) const { return available() ? setStateCalls_(slot) : 0; }
void VirtualPads::resetCounts() const
{
    if (available())
        resetCounts_();
}
bool VirtualPads::motorSpeeds(DWORD slot, WORD& strong, WORD& weak) const
{
    return available() && motorSpeeds_(slot, &strong, &weak);
}
// Each success takes one change, so calling until false empties the record.
bool VirtualPads::takeMotorChange(MotorChange& change) const
{
    return available() && takeMotorChange_(&change.slot, &change.strong, &change.weak);
}
void VirtualPads::unplugAll() const
{
    if (available())
        unplugAll_();
}

DWORD VirtualPads::getState(DWORD slot, XINPUT_STATE* state) const
{
    return available() ? getState_(slot, state) : ERROR_DEVICE_NOT_CONNECTED;
}
DWORD VirtualPads::setState(DWORD slot, XINPUT_VIBRATION* vibration) const
{
    return available() ? setState_(slot, vibration) : ERROR_DEVICE_NOT_CONNECTED;
}
DWORD VirtualPads::getCapabilities(DWORD slot, DWORD flags, XINPUT_CAPABILITIES* caps) const
{
    return available() ? getCapabilities_(slot, flags, caps) : ERROR_DEVICE_NOT_CONNECTED;
}
