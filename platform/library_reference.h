// References on the library that contains this code, for threads that must keep it loaded
// while they run it: a reference taken before such a thread exists, and given back as the
// thread's very last act, so that an unload it causes never returns into unmapped code.
// Windows only: natively nothing is unloaded, and an owner only ever holds null.
#pragma once

#include "platform/unique_value.h"

// Gives one reference back. Never the last one where it is used: the caller runs code of
// this library and is kept loaded by a reference of its own.
void releaseLibraryReference(void* library);

// Owns one reference on this library and gives it back when it goes, unless the reference
// was handed on (release) to a thread that leaves through releaseLibraryAndExitThread.
class LibraryReference : public UniqueValue<void*, releaseLibraryReference> {
public:
    using UniqueValue::UniqueValue;
    LibraryReference() = default;
    // A new reference; empty if the system refused one.
    static LibraryReference onThisLibrary();
};

// Test seam: the next `count` references asked for are refused, as by a system out of
// resources (0 switches refusing off).
void refuseNextLibraryReferencesForTests(int count);

// Gives `library` (a released LibraryReference) back and ends the calling thread; never
// returns. The unload, if this was the last reference, runs on this thread as it leaves.
[[noreturn]] void releaseLibraryAndExitThread(void* library);
