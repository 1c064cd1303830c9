// What a plug-in supplies to the boundary: how to make and destroy its instance and how
// many may exist. Each plug-in DLL links exactly one implementation of these.
#pragma once

#include <cstdint>

class PluginInstance;

// A new instance, or null when memory is exhausted.
PluginInstance* createInstance();
// Releases everything the instance holds; null is accepted and ignored.
void destroyInstance(PluginInstance* instance);
std::int32_t maxInstances();
