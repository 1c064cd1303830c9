// The joystick plug-in's instance hooks: one instance at a time, reading the machine's
// joysticks.
#include <new>

#include "joystick/plugin_instance.h"
#include "joystick/poll_clock.h"
#include "joystick/poll_timer.h"
#include "joystick/system_joystick_device.h"
#include "registries/instance_hooks.h"

PluginInstance* createInstance()
{
    return new (std::nothrow) PluginInstance(systemJoystickDevice(), systemPollTimer(), systemPollClock());
}
void destroyInstance(PluginInstance* instance) { delete instance; }
void retireInstance(PluginInstance* instance) { instance->retire(); }
void hostWindowChanged(PluginInstance* instance) { instance->followHostWindow(); }
std::int32_t maxInstances() { return 1; }
