// The instance table's own mutex is taken for each single step and never across
// createInstance, destroyInstance or a COM call.
#include "registries/instances.h"

#include "messaging/host_channel.h"
#include "platform/com_apartment.h"
#include "platform/process_exit.h"
#include "registries/global_registries.h"
#include "registries/instance_hooks.h"

namespace {
// The host is done with the instance: silence it, and take back what it raised on its own
// that is still on its way (events are marked with the instance that raised them).
void retire(const InstanceRef& instance)
{
    retireInstance(instance.get());
    withdrawMessagesFrom(instance.get());
}

InstanceRef removeInstance(const BString& key)
{
    MutexLock lock(instanceTable->mutex());
    InstanceTable::TableNode* node = instanceTable->lookup(key);
    if (node == nullptr)
        return InstanceRef();
    InstanceRef instance = std::move(node->value);
    instanceTable->removeKey(key);
    return instance;
}
}

InstanceRef findInstance(const BString& key)
{
    MutexLock lock(instanceTable->mutex());
    InstanceTable::TableNode* node = instanceTable->lookup(key);
    return node != nullptr ? node->value : InstanceRef();
}

namespace {
// Runs `hook` on every loaded instance, each with a reference of its own, so that it stays
// alive while the hook runs outside the table's mutex.
void forEachLoadedInstance(void (*hook)(PluginInstance*))
{
    instanceTable->walkCopies([](const InstanceTable::TableNode& node) { return node.value; },
                              [hook](const InstanceRef& instance) {
                                  if (instance)
                                      hook(instance.get());
                                  return true;
                              });
}
}

void notifyHostWindowChanged() { forEachLoadedInstance(hostWindowChanged); }

void retireLoadedInstances()
{
    // At process exit the other threads were ended wherever they were, perhaps holding an
    // instance's locks.
    if (!processIsExiting() && instanceTable != nullptr)
        forEachLoadedInstance(retireInstance);
}

BString buildAliasList()
{
    // OnLoad and OnUnload change the table meanwhile, but it holds one instance at most, so
    // the walk ends within its first step.
    return joinTexts(*instanceTable, [](const InstanceTable::TableNode& node) { return node.key; });
}

std::int32_t onLoad(const char16_t* alias)
{
    const BString key = normaliseKey(BString(alias));

    bool replacing = false;
    {
        InstanceRef previous = removeInstance(key);
        replacing = static_cast<bool>(previous);
        if (previous)
            retire(previous);
        // Leaving the scope drops the table's reference outside the mutex; a handler still
        // running on the old instance keeps it alive until it returns.
    }
    if (!replacing) {
        std::int32_t loaded;
        {
            MutexLock lock(instanceTable->mutex());
            loaded = instanceTable->count();
        }
        if (loaded >= maxInstances())
            return 1;
    }

    InstanceRef instance = InstanceRef::adopt(createInstance());
    // An instance that could not be made is not stored: every request to the alias would
    // otherwise reach a handler with nothing behind it.
    if (!instance) {
        if (replacing)
            comUninitialize();  // the alias is gone, and with it the apartment its load opened
        return 1;
    }
    if (!replacing)
        comInitialize();

    InstanceRef displaced;
    {
        MutexLock lock(instanceTable->mutex());
        InstanceRef& slot = instanceTable->lookupOrInsert(key);
        displaced = std::move(slot);
        slot = std::move(instance);
    }
    // Another OnLoad of the same alias got in between: its instance is replaced as well.
    if (displaced)
        retire(displaced);
    return 0;
}

std::int32_t onUnload(const char16_t* alias)
{
    InstanceRef instance = removeInstance(normaliseKey(BString(alias)));
    if (!instance)
        return 1;
    retire(instance);
    instance.reset();
    comUninitialize();
    return 0;
}
