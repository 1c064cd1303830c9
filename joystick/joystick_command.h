// JoystickCommand: how the plug-in declares a command. One static object of the module
// (joystick_module.cpp) per command, in registration order, registers its description
// (name, text, parameters and error codes) and then its handler, which runs `Method` of the
// instance the request is addressed to.
#pragma once

#include <cstdint>

#include "commands/command_registry.h"
#include "joystick/plugin_instance.h"

template <std::int32_t (PluginInstance::*Method)(CommandContext&)>
class JoystickCommand {
public:
    // `parameters` adds the parameters and the command's own error codes, in the order the
    // manifest lists them.
    JoystickCommand(const char16_t* name, const char16_t* description, ParameterCallback parameters)
        : description_(name, parameters, description), handler_(name, &run, kCallableBothWays)
    {
    }
    JoystickCommand(const JoystickCommand&) = delete;
    JoystickCommand& operator=(const JoystickCommand&) = delete;

private:
    // asyncOnly 0: every joystick command may also be called synchronously.
    static constexpr std::int32_t kCallableBothWays = 0;

    static std::int32_t run(PluginInstance* instance, CommandContext& context) { return (instance->*Method)(context); }

    // In this order: the description is registered before the handler, and released after it.
    CommandRegistration description_;
    HandlerRegistration handler_;
};
