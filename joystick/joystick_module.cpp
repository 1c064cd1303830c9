// The joystick plug-in's module: every static object of the DLL, in start-up order (see
// registries/framework_statics.h for why they share this one translation unit), among them
// the declaration of each command exactly as the host's manifest shows it.
#include "joystick/event_kinds.h"
#include "joystick/joystick_command.h"
#include "joystick/joystick_result_codes.h"
#include "joystick/poll_threads.h"
#include "joystick/rumble_motors.h"
#include "joystick/rumble_schedule.h"
#include "registries/framework_statics.h"
#include "registries/property_registration.h"

namespace {
// addParameter's flags, named.
constexpr std::int32_t kIn = 0;
// The flags are all plain std::int32_t, so the compiler accepts two of them swapped: kOut and
// kOptional are both 1. addParameter takes them as path, direction, optionality.
constexpr std::int32_t kOut = 1;
constexpr std::int32_t kRequired = 0;
constexpr std::int32_t kOptional = 1;
constexpr std::int32_t kNotAPath = 0;

// Shared by setNotify and clearNotify: clearing runs through NotificationTargets::setNotify with
// no target, so both commands can answer these two codes.
void addNotifyErrors(CommandRegistration& r)
{
    r.addError(kUnknownEvent, u"The specified event name is not recognized.");
    r.addError(kBadButton, u"The parameter (button ID) specified is not valid.");
}

// First, so that they go last: the teardown destroys the instances with the registrations
// below, and only then can it wait for every reader and motor thread to have left; the
// motors' last word follows.
RumbleMotorThreads rumbleMotorThreads;
// Statics of one translation unit are destroyed in reverse order of declaration, so this one goes
// after everything declared below it and before rumbleMotorThreads.
PollReaderThreads pollReaderThreads;

PropertyRegistration pluginName(u"Plugin_Name", u"Joystick");
PropertyRegistration pluginVersion(u"Plugin_Version", u"17");
PropertyRegistration pluginAuthor(u"Plugin_Author", u"Pellmoor Inc.");
PropertyRegistration pluginDescription(u"Plugin_Description",
                                       u"Plugin to provide joystick capability to Flash applications.");

// The handler is a template argument, which binds each command to one PluginInstance member at
// compile time. The lambda only describes parameters and errors to the registration it is given.
JoystickCommand<&PluginInstance::getInfo> getInfoCommand{
    u"getInfo", u"Retrieve joystick capability information.", [](CommandRegistration& r) {
        // The last two texts are the default and the list of accepted values; both stay empty for
        // an output.
        r.addParameter(u"result", u"Joystick and port information, in XML format.", kNotAPath, kOut, kRequired, u"",
                       u"");
        return 0;
    }};
JoystickCommand<&PluginInstance::setPeriod> setPeriodCommand{
    u"setPeriod", u"Allows you to set how frequently joystick state information is sent to Flash.",
    [](CommandRegistration& r) {
        r.addParameter(u"milliseconds", u"Specifies how much time is to elapse between updates, in milliseconds.",
                       kNotAPath, kIn, kOptional, kDefaultPollPeriodText, u"");
        return 0;
    }};
JoystickCommand<&PluginInstance::setNotify> setNotifyCommand{
    u"setNotify", u"Tell Vantoro about a Joystick event notification that you'd like to receive.",
    [](CommandRegistration& r) {
        // The accepted names come from eventNameList() instead of a literal here. A name that
        // matches no event kind is answered with kUnknownEvent and changes nothing.
        r.addParameter(u"event", u"The name of the event notification you want enabled.", kNotAPath, kIn, kRequired,
                       u"", eventNameList().Wide());
        // Checked only for the event kind with one target per button, against the fixed range
        // 0..31: 32 gives kBadButton there and is ignored for other events.
        r.addParameter(
            u"button",
            u"A button id from 0.. maxbuttons (see Joystick.getInfo). Used with the onJoySingleButton event.",
            kNotAPath, kIn, kOptional, u"", u"");
        // The leftmost character is button 0 and missing ones count as "0": "101" sets bits 0 and
        // 2, the word 5.
        r.addParameter(
            u"mask",
            u"A button mask that identifies a combination of joystick buttons. Used with the onJoyCombo event.",
            kNotAPath, kIn, kOptional, u"", u"");
        // The target given here is kept, and the poll posts later events under it; a second call
        // for the same kind replaces it. A combo that finds all 25 slots in use with other masks
        // is dropped, yet the command still returns 0.
        r.addParameter(u"result",
                       u"Notification data for the specified event (see description of events for more detail).",
                       kNotAPath, kOut, kRequired, u"", u"");
        addNotifyErrors(r);
        return 0;
    }};
JoystickCommand<&PluginInstance::clearNotify> clearNotifyCommand{
    u"clearNotify", u"Disable notification for a previously enabled Joystick plugin event.",
    [](CommandRegistration& r) {
        r.addParameter(u"event", u"The name or ID of the event you no longer want notifications for.", kNotAPath, kIn,
                       kRequired, u"", eventNameList().Wide());
        r.addParameter(
            u"button",
            u"The joystick button id from a previous call to Joystick.setNotify for the onJoySingleButton event.",
            kNotAPath, kIn, kOptional, u"", u"");
        // Masks are compared as words, not as text: "1" and "100" both convert to 1 and clear the
        // same combo.
        r.addParameter(u"mask", u"A button mask from a previous call to Joystick.setNotify for the onJoyCombo event.",
                       kNotAPath, kIn, kOptional, u"", u"");
        addNotifyErrors(r);
        return 0;
    }};
JoystickCommand<&PluginInstance::setThreshold> setThresholdCommand{
    u"setThreshold", u"Set the threshold value that determines if the stick has moved.", [](CommandRegistration& r) {
        r.addParameter(u"threshold", u"The threshold value for which a change on an axis is deemed to be a movement.",
                       kNotAPath, kIn, kOptional, kDefaultMoveThresholdText, u"");
        return 0;
    }};
JoystickCommand<&PluginInstance::start> startCommand{
    u"start", u"Start listening to Joystick events", [](CommandRegistration& r) {
        r.addError(kAlreadyStarted, u"The notification system has already been started.");
        // One code covers a missing timer, a missing reader thread and an instance already
        // unloaded.
        r.addError(kStartFailed, u"The notification system failed to start.");
        return 0;
    }};
JoystickCommand<&PluginInstance::stop> stopCommand{u"stop", u"Stop listening to Joystick events",
                                                   [](CommandRegistration&) { return 0; }};
JoystickCommand<&PluginInstance::setRumble> setRumbleCommand{
    u"setRumble", u"Run the rumble motors of a joystick paired with an XInput gamepad.", [](CommandRegistration& r) {
        // This is the joystick's id, not the XInput slot; the pairing leads from one to the other.
        r.addParameter(u"id", u"A joystick id (see Joystick.getInfo) of a joystick paired with an XInput gamepad.",
                       kNotAPath, kIn, kRequired, u"", u"");
        // 65535 is the most that the std::uint16_t of setSlotMotors holds; 65536 would wrap to 0
        // and leave the motor still.
        r.addParameter(u"strong", u"The speed of the low-frequency motor, from 0 (still) to 65535 (full).", kNotAPath,
                       kIn, kRequired, u"", u"");
        r.addParameter(u"weak", u"The speed of the high-frequency motor, from 0 (still) to 65535 (full).", kNotAPath,
                       kIn, kRequired, u"", u"");
        r.addParameter(u"milliseconds",
                       u"How long the motors run, from 1 to 10000 milliseconds. A new call replaces a running one; "
                       u"0 and 0 stop the motors.",
                       kNotAPath, kIn, kOptional, kDefaultRumbleMsText, u"");
        r.addError(kNoSuchJoystick, u"No joystick with the specified ID is connected.");
        r.addError(kNoPairedPad, u"The specified joystick is not paired with an XInput gamepad.");
        r.addError(kRumbleValueOutOfRange, u"A motor speed or the duration is out of range.");
        // kRumbleResourceError can be returned too, but it is the framework's own code and so is
        // not declared here.
        r.addError(kNoXInput, u"XInput is not available on this system.");
        return 0;
    }};

// Last, so that it is constructed once every registration above exists and destroyed before any of
// them.
FrameworkStatics framework;
}
