// Names, descriptions, parameters and error codes of the joystick commands exactly as the
// host's manifest shows them, and the handlers that forward to the instance.
#include "joystick/joystick_commands.h"

#include "commands/command_registry.h"
#include "joystick/event_kinds.h"
#include "joystick/joystick_result_codes.h"
#include "joystick/plugin_instance.h"

namespace {
// Describes each joystick command to the registry, one function per command that adds its
// parameters and error codes, and forwards each request to the matching method of the instance it
// is addressed to. The order of the add calls is the order the manifest lists, so moving one
// changes what the host shows. These constants name the bare numbers that addParameter takes.
constexpr std::int32_t kIn = 0;
constexpr std::int32_t kOut = 1;
// Zero means required here, so the flag reads as "is optional".
constexpr std::int32_t kRequired = 0;
constexpr std::int32_t kOptional = 1;
constexpr std::int32_t kNotAPath = 0;

// Shared by setNotify and clearNotify, so that both declare the same two codes in the same order.
void addNotifyErrors(CommandRegistration& r)
{
    r.addError(kUnknownEvent, u"The specified event name is not recognized.");
    r.addError(kBadButton, u"The parameter (button ID) specified is not valid.");
}
}

std::int32_t getInfoParameters(CommandRegistration& r)
{
    // The one parameter is an output: the command takes no input and hands its report back through
    // it.
    r.addParameter(u"result", u"Joystick and port information, in XML format.", kNotAPath, kOut, kRequired, u"", u"");
    return 0;
}

std::int32_t setPeriodParameters(CommandRegistration& r)
{
    // The default is given as text, like the other parameter values, and may be left out by the
    // caller because the parameter is optional.
    r.addParameter(u"milliseconds", u"Specifies how much time is to elapse between updates, in milliseconds.",
                   kNotAPath, kIn, kOptional, kDefaultPollPeriodText, u"");
    return 0;
}

std::int32_t setNotifyParameters(CommandRegistration& r)
{
    // The accepted values come from the kEventKinds table, so a new row there shows up here
    // without an edit. The temporary string lives until the end of this statement, which keeps the
    // pointer from Wide() valid throughout the call.
    r.addParameter(u"event", u"The name of the event notification you want enabled.", kNotAPath, kIn, kRequired, u"",
                   eventNameList().Wide());
    // Optional for the host, since one event alone uses it; the same holds for the mask below.
    r.addParameter(u"button",
                   u"A button id from 0.. maxbuttons (see Joystick.getInfo). Used with the onJoySingleButton event.",
                   kNotAPath, kIn, kOptional, u"", u"");
    r.addParameter(u"mask",
                   u"A button mask that identifies a combination of joystick buttons. Used with the onJoyCombo event.",
                   kNotAPath, kIn, kOptional, u"", u"");
    r.addParameter(u"result", u"Notification data for the specified event (see description of events for more detail).",
                   kNotAPath, kOut, kRequired, u"", u"");
    addNotifyErrors(r);
    return 0;
}

std::int32_t clearNotifyParameters(CommandRegistration& r)
{
    // The same list as setNotify's, built from the same table, so the two commands cannot come to
    // differ in the names they show.
    r.addParameter(u"event", u"The name or ID of the event you no longer want notifications for.", kNotAPath, kIn,
                   kRequired, u"", eventNameList().Wide());
    r.addParameter(
        u"button",
        u"The joystick button id from a previous call to Joystick.setNotify for the onJoySingleButton event.",
        kNotAPath, kIn, kOptional, u"", u"");
    r.addParameter(u"mask", u"A button mask from a previous call to Joystick.setNotify for the onJoyCombo event.",
                   kNotAPath, kIn, kOptional, u"", u"");
    addNotifyErrors(r);
    return 0;
}

std::int32_t setThresholdParameters(CommandRegistration& r)
{
    r.addParameter(u"threshold", u"The threshold value for which a change on an axis is deemed to be a movement.",
                   kNotAPath, kIn, kOptional, kDefaultMoveThresholdText, u"");
    return 0;
}

std::int32_t startParameters(CommandRegistration& r)
{
    // No parameters, just the codes that are start's own.
    r.addError(kAlreadyStarted, u"The notification system has already been started.");
    r.addError(kStartFailed, u"The notification system failed to start.");
    return 0;
}

// Nothing to declare: stop has neither parameters nor error codes of its own.
std::int32_t stopParameters(CommandRegistration&) { return 0; }

// This and the handlers below return the method's result unchanged, and call through `instance`
// without a test, so it must not be null.
std::int32_t getInfoHandler(PluginInstance* instance, CommandContext& context) { return instance->getInfo(context); }
std::int32_t setPeriodHandler(PluginInstance* instance, CommandContext& context)
{
    return instance->setPeriod(context);
}
std::int32_t setNotifyHandler(PluginInstance* instance, CommandContext& context)
{
    return instance->setNotify(context);
}
std::int32_t clearNotifyHandler(PluginInstance* instance, CommandContext& context)
{
    return instance->clearNotify(context);
}
std::int32_t setThresholdHandler(PluginInstance* instance, CommandContext& context)
{
    return instance->setThreshold(context);
}
std::int32_t startHandler(PluginInstance* instance, CommandContext& context) { return instance->start(context); }
std::int32_t stopHandler(PluginInstance* instance, CommandContext& context) { return instance->stop(context); }
