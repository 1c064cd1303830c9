// Lock rules the compiler checks: clang's thread-safety attributes, which the `threads`
// preset turns into errors (-Wthread-safety -Werror). Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define JOY_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define JOY_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) JOY_THREAD_ATTRIBUTE(capability(name))
// A type that holds a lock for its own lifetime.
#define SCOPED_CAPABILITY JOY_THREAD_ATTRIBUTE(scoped_lockable)
// The member may only be read or written with the lock held.
#define GUARDED_BY(lock) JOY_THREAD_ATTRIBUTE(guarded_by(lock))
// What the member points to may only be touched with the lock held.
#define PT_GUARDED_BY(lock) JOY_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// The caller holds the lock(s).
#define REQUIRES(...) JOY_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// The caller does not hold the lock(s): the function takes them.
#define EXCLUDES(...) JOY_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) JOY_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) JOY_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) JOY_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to the lock named.
#define RETURN_CAPABILITY(lock) JOY_THREAD_ATTRIBUTE(lock_returned(lock))
// The function's lock handling is beyond the analysis; the comment beside it says why.
#define NO_THREAD_SAFETY_ANALYSIS JOY_THREAD_ATTRIBUTE(no_thread_safety_analysis)
