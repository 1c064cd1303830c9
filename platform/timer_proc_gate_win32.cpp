// The timer procedure's gate: machine code made at run time in pages of its own, so that it
// outlives the library's image. It counts the call in, tests the open flag, calls the target
// (the same arguments, the same calling convention), counts the call out and returns: after
// the count drops, no instruction of the library runs on that thread.
#include "platform/timer_proc_gate.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/process_exit.h"

namespace {
// The gate's writable page, which its code page refers to.
struct GateState {
    volatile LONG inside;  // calls counted in and not yet out
    volatile LONG open;
    void* target;
};

// The code page: the gate, then (64-bit) its unwind record and function table entry, so that
// a debugger or a crash report can walk a stack through it.
constexpr std::size_t kUnwindOffset = 64;
constexpr std::size_t kFunctionTableOffset = 80;

std::atomic<unsigned char*> gateCode{nullptr};
// The thread of the first window granted a gated timer, and whether another thread's was too.
std::atomic<DWORD> firstWindowThread{0};
std::atomic<bool> windowsOfOtherThreads{false};

SIZE_T pageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

GateState* stateOf(unsigned char* code) { return reinterpret_cast<GateState*>(code + pageSize()); }

class CodeWriter {
public:
    explicit CodeWriter(unsigned char* at) : start_(at), at_(at) {}
    void bytes(std::initializer_list<unsigned char> values)
    {
        for (unsigned char value : values)
            *at_++ = value;
    }
    void word(std::uint32_t value)
    {
        std::memcpy(at_, &value, sizeof value);
        at_ += sizeof value;
    }
    // The address of `field`, relative to the end of the instruction, which `trailing` bytes
    // (an immediate) still follow.
    void relative(const volatile void* field, std::size_t trailing = 0)
    {
        const auto end = reinterpret_cast<std::intptr_t>(at_) + 4 + static_cast<std::intptr_t>(trailing);
        word(static_cast<std::uint32_t>(reinterpret_cast<std::intptr_t>(field) - end));
    }
    void absolute(const volatile void* field)
    {
        word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(field)));
    }
    std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }

private:
    unsigned char* start_;
    unsigned char* at_;
};

#if defined(__x86_64__)
void writeGate(unsigned char* code, GateState* state)
{
    CodeWriter gate(code);
    gate.bytes({0x48, 0x83, 0xEC, 0x28});  // sub rsp, 40: the callee's home space, aligned
    gate.bytes({0xF0, 0xFF, 0x05});        // lock inc dword [inside]
    gate.relative(&state->inside);
    gate.bytes({0x83, 0x3D});  // cmp dword [open], 0
    gate.relative(&state->open, 1);
    gate.bytes({0x00});
    gate.bytes({0x74, 0x06});  // je out
    gate.bytes({0xFF, 0x15});  // call [target]: the arguments are still in their registers
    gate.relative(&state->target);
    gate.bytes({0xF0, 0xFF, 0x0D});  // out: lock dec dword [inside]
    gate.relative(&state->inside);
    gate.bytes({0x48, 0x83, 0xC4, 0x28});  // add rsp, 40
    gate.bytes({0xC3});                    // ret
    const auto end = static_cast<DWORD>(gate.size());

    // Version 1, a 4-byte prologue with one code: 40 bytes allocated (UWOP_ALLOC_SMALL, 4).
    CodeWriter unwind(code + kUnwindOffset);
    unwind.bytes({0x01, 0x04, 0x01, 0x00, 0x04, 0x42, 0x00, 0x00});
    auto* entry = reinterpret_cast<RUNTIME_FUNCTION*>(code + kFunctionTableOffset);
    entry->BeginAddress = 0;
    entry->EndAddress = end;
    entry->UnwindData = kUnwindOffset;
}
void registerUnwind(unsigned char* code)
{
    RtlAddFunctionTable(reinterpret_cast<RUNTIME_FUNCTION*>(code + kFunctionTableOffset), 1,
                        reinterpret_cast<DWORD64>(code));
}
void unregisterUnwind(unsigned char* code)
{
    RtlDeleteFunctionTable(reinterpret_cast<RUNTIME_FUNCTION*>(code + kFunctionTableOffset));
}
#elif defined(__i386__)
void writeGate(unsigned char* code, GateState* state)
{
    CodeWriter gate(code);
    gate.bytes({0xF0, 0xFF, 0x05});  // lock inc dword [inside]
    gate.absolute(&state->inside);
    gate.bytes({0x83, 0x3D});  // cmp dword [open], 0
    gate.absolute(&state->open);
    gate.bytes({0x00});
    gate.bytes({0x74, 0x16});  // je out
    // push dword [esp+16], four times: the four arguments again, last first.
    for (int argument = 0; argument < 4; ++argument)
        gate.bytes({0xFF, 0x74, 0x24, 0x10});
    gate.bytes({0xFF, 0x15});  // call [target], a standard call: it takes its arguments off
    gate.absolute(&state->target);
    gate.bytes({0xF0, 0xFF, 0x0D});  // out: lock dec dword [inside]
    gate.absolute(&state->inside);
    gate.bytes({0xC2, 0x10, 0x00});  // ret 16
}
// Frames on 32-bit x86 are found without tables.
void registerUnwind(unsigned char*) {}
void unregisterUnwind(unsigned char*) {}
#else
#error "the timer procedure's gate is written for x86 and x86-64"
#endif

// A code page that becomes executable once written, and the state's page after it.
unsigned char* makeGate(void* target)
{
    const SIZE_T page = pageSize();
    auto* code = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (code == nullptr)
        return nullptr;
    GateState* state = stateOf(code);
    state->inside = 0;
    state->open = 1;
    state->target = target;
    writeGate(code, state);
    DWORD previous = 0;
    if (!VirtualProtect(code, page, PAGE_EXECUTE_READ, &previous)) {
        VirtualFree(code, 0, MEM_RELEASE);
        return nullptr;
    }
    FlushInstructionCache(GetCurrentProcess(), code, page);
    registerUnwind(code);
    return code;
}

void noteWindowThread(DWORD thread)
{
    DWORD none = 0;
    if (!firstWindowThread.compare_exchange_strong(none, thread) && none != thread)
        windowsOfOtherThreads.store(true);
}
}

void* gatedTimerProc(void* target, std::uint32_t windowThread)
{
    noteWindowThread(windowThread);
    unsigned char* code = gateCode.load();
    if (code == nullptr) {
        unsigned char* made = makeGate(target);
        if (made == nullptr)
            return target;
        if (gateCode.compare_exchange_strong(code, made)) {
            code = made;
        } else {
            unregisterUnwind(made);
            VirtualFree(made, 0, MEM_RELEASE);
        }
    }
    return stateOf(code)->target == target ? code : target;
}

void closeTimerProcGate()
{
    unsigned char* code = gateCode.load();
    if (code == nullptr)
        return;
    GateState* state = stateOf(code);
    InterlockedExchange(&state->open, 0);
    // At process exit a thread ended inside a tick never counts itself out.
    if (processIsExiting())
        return;
    while (InterlockedCompareExchange(&state->inside, 0, 0) != 0)
        Sleep(1);
}

void releaseTimerProcGate()
{
    if (processIsExiting())
        return;
    unsigned char* code = gateCode.exchange(nullptr);
    if (code == nullptr)
        return;
    const DWORD first = firstWindowThread.load();
    if (windowsOfOtherThreads.load() || (first != 0 && first != GetCurrentThreadId()))
        return;  // closed for good, and left mapped: a message taken before the cancel may still come
    unregisterUnwind(code);
    VirtualFree(code, 0, MEM_RELEASE);
}
