// A counted reference to a loaded plug-in instance. The instance table holds one, and so
// does every request in flight that is addressed to it: unloading an alias never destroys
// the instance under a running handler; the last reference to go destroys it.
#pragma once

#include <atomic>

class PluginInstance;

class InstanceRef {
public:
    InstanceRef() = default;
    // Takes over a new instance (null gives an empty reference).
    static InstanceRef adopt(PluginInstance* instance);

    InstanceRef(const InstanceRef& other);
    InstanceRef(InstanceRef&& other) noexcept : shared_(other.shared_) { other.shared_ = nullptr; }
    InstanceRef& operator=(InstanceRef other) noexcept;
    ~InstanceRef() { reset(); }

    PluginInstance* get() const { return shared_ != nullptr ? shared_->instance : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // Drops this reference; the last one destroys the instance.
    void reset();

private:
    struct Shared {
        PluginInstance* instance;
        std::atomic<long> references;
    };
    Shared* shared_ = nullptr;
};
