/*
 * Counts the holders of one plug-in instance in a shared heap record; the holder that takes the
 * count from 1 to 0 destroys the instance, then the record.
 */
#include "registries/instance_ref.h"

#include <new>

#include "registries/instance_hooks.h"

InstanceRef InstanceRef::adopt(PluginInstance* instance)
{
    InstanceRef ref;
    if (instance != nullptr)
        ref.shared_ = new Shared{instance, {1}};
    return ref;
}

InstanceRef::InstanceRef(const InstanceRef& other) : shared_(other.shared_)
{
    // Relaxed is enough, since the reference being copied keeps the record alive meanwhile.
    if (shared_ != nullptr)
        shared_->references.fetch_add(1, std::memory_order_relaxed);
}

InstanceRef& InstanceRef::operator=(InstanceRef other) noexcept
{
    // The by-value parameter leaves with the previous record, and its destructor drops that
    // reference; self-assignment therefore keeps the count right.
    Shared* previous = shared_;
    shared_ = other.shared_;
    other.shared_ = previous;
    return *this;
}

void InstanceRef::reset()
{
    Shared* shared = shared_;
    shared_ = nullptr;
    // Acquire-release makes the other holders' earlier writes visible to the thread that destroys
    // the instance.
    if (shared == nullptr || shared->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    destroyInstance(shared->instance);
    delete shared;
}
