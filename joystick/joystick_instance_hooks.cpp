// The joystick plug-in's instance hooks: one instance at a time, reading the machine's
// joysticks.
#include <new>

#include "registries/instance_hooks.h"
#include "joystick/plugin_instance.h"
#include "joystick/system_joystick_device.h"

PluginInstance* createInstance() { return new (std::nothrow) PluginInstance(systemJoystickDevice()); }
void destroyInstance(PluginInstance* instance) { delete instance; }
void retireInstance(PluginInstance* instance) { instance->retire(); }
std::int32_t maxInstances() { return 1; }
