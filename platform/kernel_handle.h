// KernelHandle: owns one kernel object handle (a thread, an event, a semaphore) and closes
// it when it goes. Both null and the invalid handle value mean "no handle". Move-only.
// The handle is a void* so that headers need not include windows.h; natively an owner only
// ever holds null.
#pragma once

#include <utility>

class KernelHandle {
public:
    KernelHandle() = default;
    explicit KernelHandle(void* handle) : handle_(handle) {}
    ~KernelHandle() { reset(); }
    KernelHandle(KernelHandle&& other) noexcept : handle_(other.release()) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;

    void* get() const { return handle_; }
    explicit operator bool() const;
    // Closes the handle held, if any, and holds `handle` instead.
    void reset(void* handle = nullptr);
    // Gives the handle up without closing it: for a handle that must stay open for good
    // because another thread may still signal it.
    void* release() { return std::exchange(handle_, nullptr); }

private:
    void* handle_ = nullptr;
};
