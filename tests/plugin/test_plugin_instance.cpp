#include "tests/plugin/test_plugin_instance.h"

#include <atomic>

#include <windows.h>

#include "registries/instance_hooks.h"

namespace {
std::atomic<std::int32_t> created{0};
std::atomic<std::int32_t> live{0};
std::atomic<std::int32_t> blocked{0};
std::atomic<std::int32_t> releases{0};
}

PluginInstance* createInstance()
{
    ++live;
    return new PluginInstance(++created);
}

void destroyInstance(PluginInstance* instance)
{
    if (instance == nullptr)
        return;
    delete instance;
    --live;
}

void retireInstance(PluginInstance*) {}
void hostWindowChanged(PluginInstance*) {}

std::int32_t maxInstances() { return 1; }

std::int32_t liveInstanceCount() { return live.load(); }
std::int32_t createdInstanceCount() { return created.load(); }

// Polling keeps the handler free of any handle the unload could close under it. A blocked
// handler keeps the library loaded until it is released.
void waitUntilReleased()
{
    const std::int32_t generation = releases.load();
    ++blocked;
    while (releases.load() == generation)
        Sleep(1);
    --blocked;
}

std::int32_t blockedHandlerCount() { return blocked.load(); }
void releaseBlockedHandlers() { ++releases; }
