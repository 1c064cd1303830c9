// What the statically linked threads runtime keeps for the calling thread. Windows only.
#pragma once

// Gives back the runtime's record of the calling thread, as the end of the thread would.
// The runtime (winpthreads) records every thread that asks it who it is, with a duplicate
// of the thread's handle and an event of its own, and frees the record only when the thread
// ends while this library is loaded. On 32-bit x86 the C++ runtime registers its unwind
// tables through it as the library loads, so the loading thread always has one, and each
// load and unload would leave a thread handle and an event behind in the host. Called in
// the entry function at load and at unload: a later call on the thread makes a new record.
void releaseRuntimeThreadState(void* module);
