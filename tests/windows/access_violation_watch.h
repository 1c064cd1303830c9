// Counts the access violations of the whole process as they are raised, before any handler
// sees them: the system's dispatch of a window's message or timer swallows a fault in the
// procedure it calls, so a call into code that is gone shows nowhere else on 64-bit.
#pragma once

namespace testhost {

class AccessViolationWatch {
public:
    AccessViolationWatch();
    ~AccessViolationWatch();
    AccessViolationWatch(const AccessViolationWatch&) = delete;
    AccessViolationWatch& operator=(const AccessViolationWatch&) = delete;

    // Access violations raised in any thread since the watch began.
    long seen() const;

private:
    void* handler_;
    long before_;
};

}  // namespace testhost
