// The joystick plug-in's module: every static object of the DLL, in start-up order (see
// registries/framework_statics.h for why they share this one translation unit).
#include "commands/command_registry.h"
#include "joystick/joystick_commands.h"
#include "joystick/poll_reader.h"
#include "registries/framework_statics.h"
#include "registries/property_registration.h"

namespace {
// First, so that it goes last: the teardown destroys the instances with the registrations
// below, and only then can it wait for every reader thread to have left.
PollReaderThreads pollReaderThreads;

PropertyRegistration pluginName(u"Plugin_Name", u"Joystick");
PropertyRegistration pluginVersion(u"Plugin_Version", u"17");
PropertyRegistration pluginAuthor(u"Plugin_Author", u"Pellmoor Inc.");
PropertyRegistration pluginDescription(u"Plugin_Description",
                                       u"Plugin to provide joystick capability to Flash applications.");

CommandRegistration getInfoDescription(u"getInfo", getInfoParameters, u"Retrieve joystick capability information.");
HandlerRegistration getInfoRegistration(u"getInfo", getInfoHandler, 0);
CommandRegistration
    setPeriodDescription(u"setPeriod", setPeriodParameters,
                         u"Allows you to set how frequently joystick state information is sent to Flash.");
HandlerRegistration setPeriodRegistration(u"setPeriod", setPeriodHandler, 0);
CommandRegistration
    setNotifyDescription(u"setNotify", setNotifyParameters,
                         u"Tell Vantoro about a Joystick event notification that you'd like to receive.");
HandlerRegistration setNotifyRegistration(u"setNotify", setNotifyHandler, 0);
CommandRegistration clearNotifyDescription(u"clearNotify", clearNotifyParameters,
                                           u"Disable notification for a previously enabled Joystick plugin event.");
HandlerRegistration clearNotifyRegistration(u"clearNotify", clearNotifyHandler, 0);
CommandRegistration setThresholdDescription(u"setThreshold", setThresholdParameters,
                                            u"Set the threshold value that determines if the stick has moved.");
HandlerRegistration setThresholdRegistration(u"setThreshold", setThresholdHandler, 0);
CommandRegistration startDescription(u"start", startParameters, u"Start listening to Joystick events");
HandlerRegistration startRegistration(u"start", startHandler, 0);
CommandRegistration stopDescription(u"stop", stopParameters, u"Stop listening to Joystick events");
HandlerRegistration stopRegistration(u"stop", stopHandler, 0);

FrameworkStatics framework;
}
