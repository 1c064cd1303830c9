// References on the library that contains this code, for threads that must keep it loaded
// while they run it: a reference taken before such a thread exists, and given back as the
// thread's very last act, so that an unload it causes never returns into unmapped code.
// Windows only.
#pragma once

// A new reference on this library; null if the system refused one.
void* referenceThisLibrary();

// Gives `library` (from referenceThisLibrary) back and ends the calling thread; never
// returns. The unload, if this was the last reference, runs on this thread as it leaves.
[[noreturn]] void releaseLibraryAndExitThread(void* library);
