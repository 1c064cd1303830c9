// What the statically linked threads runtime keeps for the library and for the calling
// thread. Windows only.
#pragma once

// The runtime (winpthreads) records every thread that asks it who it is, with a duplicate
// of the thread's handle and an event of its own, and frees the record only when the thread
// ends while this library is loaded. It keeps the records in a thread-local slot of its own,
// which it takes on first use and never gives back. On 32-bit x86 the C++ runtime registers
// its unwind tables through it as the library loads, so the slot is always taken and the
// loading thread always has a record: each load and unload would leave a thread handle and
// an event behind in the host, and one of the process's 1088 thread-local slots, so that
// after about a thousand loads the runtime's next start aborts the host.
//
// Called in the entry function as the library loads: takes the slot now, on every build, so
// that it is known, and gives back the loading thread's record, as the thread's end would.
void adoptRuntimeThreadState(void* module);
// Called once the static teardown is over, as the library unloads (not at process exit):
// gives back the unloading thread's record, if it has one, and the runtime's slot. Not
// earlier: the teardown may still use the runtime (an exception thrown and caught asks it
// for the thread's state), and the host's handlers that it runs may take the slot once free.
void releaseRuntimeThreadState(void* module);
