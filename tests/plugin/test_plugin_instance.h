// The test plug-in's instance and the state its tests observe through extra exports.
#pragma once

#include <cstdint>

class PluginInstance {
public:
    explicit PluginInstance(std::int32_t serialNumber) : serial(serialNumber) {}
    const std::int32_t serial;
};

// Blocks the calling handler until the test releases it (TestReleaseBlocked).
void waitUntilReleased();
std::int32_t blockedHandlerCount();
void releaseBlockedHandlers();

std::int32_t liveInstanceCount();
std::int32_t createdInstanceCount();

// From now on the library's unload uses the threads runtime's thread-local state on the
// unloading thread once the channel has delivered what was queued, as a static object whose
// destruction throws and catches would.
void useRuntimeAfterTheChannelAtUnload();
