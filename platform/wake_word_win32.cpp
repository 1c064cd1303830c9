// WakeWord on Windows: WaitOnAddress and WakeByAddressAll (Windows 8 and later; under Wine
// a futex, no request to the wineserver), looked up at run time since the library still
// loads on Windows 7, where an auto-reset event stands in. Setting an event is a request to
// the wineserver under Wine, which makes the waker wait for the server: not the path Wine
// takes.
#include "platform/wake_word.h"

#include <windows.h>

#include <atomic>

namespace {
using WaitOnAddressFunction = BOOL(WINAPI*)(volatile void*, void*, SIZE_T, DWORD);
using WakeByAddressFunction = void(WINAPI*)(void*);

struct AddressWait {
    WaitOnAddressFunction wait = nullptr;
    WakeByAddressFunction wakeAll = nullptr;
};

template <typename Function>
Function lookUp(HMODULE module, const char* name)
{
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Resolved once; the loader lock may be held (the library's statics are built under it),
// and GetModuleHandle and GetProcAddress need nothing more.
const AddressWait& addressWait()
{
    static const AddressWait functions = [] {
        AddressWait found;
        if (HMODULE module = GetModuleHandleW(L"kernelbase.dll")) {
            found.wait = lookUp<WaitOnAddressFunction>(module, "WaitOnAddress");
            found.wakeAll = lookUp<WakeByAddressFunction>(module, "WakeByAddressAll");
        }
        if (found.wait == nullptr || found.wakeAll == nullptr)
            found = AddressWait();
        return found;
    }();
    return functions;
}

std::atomic<bool> fallbackForced{false};

const AddressWait& addressWaitInUse()
{
    static const AddressWait none;
    return fallbackForced.load() ? none : addressWait();
}
}

void useWakeWordFallbackForTests() { fallbackForced.store(true); }

WakeWord::WakeWord()
{
    if (addressWaitInUse().wait == nullptr)
        fallback_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

void WakeWord::waitWhile(std::uint32_t seen, unsigned timeoutMs)
{
    static_assert(kForever == INFINITE, "the same no-limit value as the system's");
    const AddressWait& functions = addressWaitInUse();
    if (functions.wait != nullptr) {
        functions.wait(&value_, &seen, sizeof seen, timeoutMs);
        return;
    }
    if (!fallback_) {
        Sleep(1);  // no event either: a poll of the word, slower but never stuck
        return;
    }
    if (value_.load() == seen)
        WaitForSingleObject(fallback_.get(), timeoutMs);
}

void WakeWord::wake()
{
    const AddressWait& functions = addressWaitInUse();
    if (functions.wakeAll != nullptr)
        functions.wakeAll(&value_);
    else if (fallback_)
        SetEvent(fallback_.get());
}
