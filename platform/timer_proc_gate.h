// The procedure a window timer of the library is set with: a few instructions outside the
// library's image that enter it only while it is loaded, and count the calls inside until
// they are back out of it. Windows only (the poll's timer; natively nothing ticks).
#pragma once

#include <cstdint>

// A host's window thread may take a timer message off its queue and be preempted before it
// dispatches it, or be preempted inside a tick on its way out of our code, while another
// thread unloads the library. The message names its procedure, which the system then calls
// whatever has become of it. The gate stays mapped, and says "closed".

// What to give SetTimer for `target` (a timer procedure of this library), for a timer on a
// window of thread `windowThread`. `target` itself when no gate can be made (a process that
// forbids code made at run time, say), which is how timers were set before the gate.
void* gatedTimerProc(void* target, std::uint32_t windowThread);

// As the library unloads, in its entry function: no call enters it from now on, and those
// already inside are waited for without a bound, for a timer procedure of ours takes no lock
// and never waits: it needs only a processor. At process exit nothing is waited for.
void closeTimerProcGate();

// Once the static teardown has cancelled every timer: frees the gate, unless a window of a
// thread other than the calling one had a timer, for that thread may still hold a message
// taken before the cancel and dispatch it at any moment. Then the gate stays, closed, for
// the rest of the process. Nothing is freed at process exit.
void releaseTimerProcGate();
