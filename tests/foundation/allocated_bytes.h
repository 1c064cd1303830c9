// The bytes the program holds from its allocator right now, from the sanitizer runtime's
// statistics (the native build runs under ASan, the threads build under TSan); empty where no
// sanitizer keeps them (the Windows builds), so that memory tests can skip there.
#pragma once

#include <cstddef>
#include <optional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JOY_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define JOY_UNDER_SANITIZER 1
#endif
#endif

#if defined(JOY_UNDER_SANITIZER)
// Every sanitizer runtime with its own allocator exports it; not every compiler ships the
// header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

inline std::optional<std::size_t> allocatedBytes()
{
#if defined(JOY_UNDER_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::nullopt;
#endif
}
