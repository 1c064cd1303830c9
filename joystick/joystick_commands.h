// The joystick plug-in's seven commands as the command registry sees them: a parameter
// callback per described command and a handler per command.
#pragma once

#include <cstdint>

// Declares the functions that joystick_module.cpp pairs with command names through static
// CommandRegistration and HandlerRegistration objects. Forward declarations suffice because the
// signatures use these classes only by pointer or reference, which keeps the registry and instance
// headers out of this one.
class CommandContext;
class CommandRegistration;
class PluginInstance;

std::int32_t getInfoParameters(CommandRegistration& registration);
std::int32_t setPeriodParameters(CommandRegistration& registration);
std::int32_t setNotifyParameters(CommandRegistration& registration);
std::int32_t clearNotifyParameters(CommandRegistration& registration);
std::int32_t setThresholdParameters(CommandRegistration& registration);
std::int32_t startParameters(CommandRegistration& registration);
std::int32_t stopParameters(CommandRegistration& registration);

// A handler needs an existing instance; what it returns is the command's result code, 0 for
// success.
std::int32_t getInfoHandler(PluginInstance* instance, CommandContext& context);
std::int32_t setPeriodHandler(PluginInstance* instance, CommandContext& context);
std::int32_t setNotifyHandler(PluginInstance* instance, CommandContext& context);
std::int32_t clearNotifyHandler(PluginInstance* instance, CommandContext& context);
std::int32_t setThresholdHandler(PluginInstance* instance, CommandContext& context);
std::int32_t startHandler(PluginInstance* instance, CommandContext& context);
std::int32_t stopHandler(PluginInstance* instance, CommandContext& context);
