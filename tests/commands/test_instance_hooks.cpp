// The instance hooks for the framework's tests: a plug-in whose instance holds nothing,
// with the same limit of one instance as the joystick plug-in.
#include "registries/instance_hooks.h"

class PluginInstance {};

PluginInstance* createInstance() { return new PluginInstance(); }
void destroyInstance(PluginInstance* instance) { delete instance; }
void retireInstance(PluginInstance*) {}
void hostWindowChanged(PluginInstance*) {}
std::int32_t maxInstances() { return 1; }
