// XInput's slots, XInput loaded when first prepared from the system directory only (so that a
// DLL of that name beside the host is never taken) and never freed (docs/lifetime.md, "XInput").
#include "joystick/pad_slots.h"

#include <windows.h>
#include <xinput.h>

#include <atomic>
#include <cwchar>

namespace {

using GetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using SetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

constexpr const wchar_t* kNewestFirst[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};

template <typename Function>
Function lookUp(HMODULE module, const char* name)
{
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

HMODULE loadFromSystemDirectory(const wchar_t* name)
{
    if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return module;
    // A system without the flag (Windows 7 before its update KB2533623) refuses it as an
    // invalid parameter: the full path then says the same.
    if (GetLastError() != ERROR_INVALID_PARAMETER)
        return nullptr;
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + std::wcslen(name) >= MAX_PATH)
        return nullptr;
    path[length] = L'\\';
    std::wcscpy(path + length + 1, name);
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

class XInputSlots final : public PadSlots {
public:
    constexpr XInputSlots() = default;

    bool prepare() override
    {
        InitOnceExecuteOnce(&loaded_, &loadOnce, this, nullptr);
        return ready();
    }
    bool ready() override { return getState_.load() != nullptr; }

    bool readSlot(int slot, PadState& out) override
    {
        const GetStateFunction getState = getState_.load();
        if (getState == nullptr)
            return false;
        XINPUT_STATE state{};
        const CallUnderWay call(*this);
        if (getState(static_cast<DWORD>(slot), &state) != ERROR_SUCCESS)
            return false;
        out.buttons = state.Gamepad.wButtons;
        out.leftTrigger = state.Gamepad.bLeftTrigger;
        out.rightTrigger = state.Gamepad.bRightTrigger;
        out.packet = state.dwPacketNumber;
        return true;
    }

    bool setSlotMotors(int slot, std::uint16_t strong, std::uint16_t weak) override
    {
        const SetStateFunction setState = setState_.load();
        if (setState == nullptr)
            return false;
        XINPUT_VIBRATION vibration{strong, weak};
        const CallUnderWay call(*this);
        const bool set = setState(static_cast<DWORD>(slot), &vibration) == ERROR_SUCCESS;
        // A pad found gone has forgotten its motors.
        if (set && (strong != 0 || weak != 0))
            running_.fetch_or(1u << slot);
        else
            running_.fetch_and(~(1u << slot));
        return set;
    }

    void stopMotorsLeftRunning()
    {
        const SetStateFunction setState = setState_.load();
        if (setState == nullptr || callsUnderWay_.load() != 0)
            return;
        for (int slot = 0; slot < kSlots; ++slot) {
            if ((running_.load() & (1u << slot)) == 0)
                continue;
            XINPUT_VIBRATION still{0, 0};
            setState(static_cast<DWORD>(slot), &still);
            running_.fetch_and(~(1u << slot));
        }
    }

private:
    // Counts a call into XInput while it lasts: a thread ended inside one may hold XInput's
    // own lock, and the last word on the motors then calls nothing.
    class CallUnderWay {
    public:
        explicit CallUnderWay(XInputSlots& slots) : slots_(slots) { slots_.callsUnderWay_.fetch_add(1); }
        ~CallUnderWay() { slots_.callsUnderWay_.fetch_sub(1); }
        CallUnderWay(const CallUnderWay&) = delete;
        CallUnderWay& operator=(const CallUnderWay&) = delete;

    private:
        XInputSlots& slots_;
    };

    static BOOL CALLBACK loadOnce(PINIT_ONCE, PVOID self, PVOID*)
    {
        static_cast<XInputSlots*>(self)->load();
        return TRUE;
    }

    void load()
    {
        for (const wchar_t* name : kNewestFirst) {
            HMODULE module = loadFromSystemDirectory(name);
            if (module == nullptr)
                continue;
            const auto getState = lookUp<GetStateFunction>(module, "XInputGetState");
            const auto setState = lookUp<SetStateFunction>(module, "XInputSetState");
            if (getState == nullptr || setState == nullptr) {
                FreeLibrary(module);  // nothing of it has run but its attach
                continue;
            }
            // XInput's first call, here where it may start its own thread and wait for it
            // (Wine's does), never under the loader lock.
            XINPUT_STATE ignored{};
            getState(0, &ignored);
            setState_.store(setState);
            getState_.store(getState);
            return;
        }
    }

    INIT_ONCE loaded_ = INIT_ONCE_STATIC_INIT;
    std::atomic<GetStateFunction> getState_{nullptr};
    std::atomic<SetStateFunction> setState_{nullptr};
    std::atomic<int> callsUnderWay_{0};
    std::atomic<std::uint32_t> running_{0};
};

// Constant-initialised and never destroyed: nothing runs for it as the library loads or goes.
XInputSlots xinputSlots;

}  // namespace

PadSlots& systemPadSlots() { return xinputSlots; }

void stopPadMotorsLeftRunning() { xinputSlots.stopMotorsLeftRunning(); }
