// What the benchmarks call in the winmm.dll the process loaded: the joystick functions, and
// the stand-in's controls of its virtual joysticks (null with the system's winmm).
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace bench {

using PosFunction = MMRESULT(WINAPI*)(UINT, JOYINFOEX*);
using CountFunction = UINT(WINAPI*)();
using PlugFunction = BOOL(WINAPI*)(UINT, const JOYCAPSA*);
using UnplugFunction = BOOL(WINAPI*)(UINT);
using StateFunction = BOOL(WINAPI*)(UINT, JOYINFOEX*);
using SetStateFunction = BOOL(WINAPI*)(UINT, const JOYINFOEX*);
using ReadsFunction = LONG(WINAPI*)();
using DelayFunction = BOOL(WINAPI*)(UINT);

// The export `name` of `module` as a `Function`, or null.
template <typename Function>
Function exportOf(HMODULE module, const char* name)
{
    return module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace bench
