// What a plug-in supplies to the boundary: how to make and destroy its instance and how
// many may exist. Each plug-in DLL links exactly one implementation of these.
#pragma once

#include <cstdint>

class PluginInstance;

// A new instance, or null when memory is exhausted.
PluginInstance* createInstance();
// Releases everything the instance holds; null is accepted and ignored.
void destroyInstance(PluginInstance* instance);
// The host has unloaded (or replaced) the instance: from when this returns, nothing the
// instance does on its own initiative reaches the host, although requests still in flight
// may run on it and deliver their results. Called once, on the host's thread, outside
// every lock of the framework; the instance may live on until its last request ends.
void retireInstance(PluginInstance* instance);
// The host has set Plugin_Window (to the same window or another): the instance moves what
// it runs on the host window to the one now set. Called on the host's thread, outside every
// lock of the framework, for each loaded instance.
void hostWindowChanged(PluginInstance* instance);
std::int32_t maxInstances();
