// References on the library that contains this code, for threads that must keep it loaded
// while they run it: a reference taken before such a thread exists, and given back as the
// thread's very last act, so that an unload it causes never returns into unmapped code.
// Windows only.
#pragma once

#include <utility>

// Owns one reference on this library and gives it back when it goes, unless the reference
// was handed on (release) to a thread that leaves through releaseLibraryAndExitThread.
class LibraryReference {
public:
    LibraryReference() = default;
    // A new reference; empty if the system refused one.
    static LibraryReference onThisLibrary();
    ~LibraryReference() { reset(); }
    LibraryReference(LibraryReference&& other) noexcept : module_(other.release()) {}
    LibraryReference& operator=(LibraryReference&& other) noexcept
    {
        if (this != &other) {
            reset();
            module_ = other.release();
        }
        return *this;
    }
    LibraryReference(const LibraryReference&) = delete;
    LibraryReference& operator=(const LibraryReference&) = delete;

    explicit operator bool() const { return module_ != nullptr; }
    // Gives the reference back now. Never the last one where it is used: the caller runs
    // code of this library and is kept loaded by a reference of its own.
    void reset();
    void* release() { return std::exchange(module_, nullptr); }

private:
    void* module_ = nullptr;
};

// Gives `library` (a released LibraryReference) back and ends the calling thread; never
// returns. The unload, if this was the last reference, runs on this thread as it leaves.
[[noreturn]] void releaseLibraryAndExitThread(void* library);
