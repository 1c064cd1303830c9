// A plug-in built on the same framework as the joystick plug-in, whose commands exercise
// what the joystick commands do not: asynchronous-only commands, file parameters, optional
// and OUT parameters, throwing handlers, ordered postings, a handler that blocks until the
// test releases it, duplicate error codes and names that need escaping, and an XInput pad's
// motors set as a rumble would (for joyhost's motor lines). Its extra exports
// (test_exports.cpp) let the tests reach inside; the shipping DLL has none of them.
#include <atomic>
#include <comdef.h>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "commands/command_context.h"
#include "commands/framework_services.h"
#include "commands/command_registry.h"
#include "platform/thread_creation.h"
#include "registries/framework_statics.h"
#include "registries/property_registration.h"
#include "tests/plugin/test_plugin_instance.h"
#include "tests/plugin/xinput_motors.h"

namespace {
// Set before the framework's statics are built, so that a test can make the channel's
// sender thread fail to start (JOY_TEST_FAIL_CHANNEL_START=1 in the loading process).
struct ChannelStartSabotage {
    ChannelStartSabotage()
    {
        // Only the variable's presence counts, not its value. The next 10 thread creations then
        // fail with error 8, so a few retries do not get the channel's thread started.
        if (std::getenv("JOY_TEST_FAIL_CHANNEL_START") != nullptr)
            failNextThreadCreations(10, 8);
    }
};

// Defined before the framework's statics, so destroyed after them: after the channel has
// delivered what was queued, and the host's handlers of it have run.
std::atomic<bool> runtimeUseAtUnload{false};
struct RuntimeUseAfterTheChannel {
    // Does nothing unless a test asked for it. The flag is an atomic with a trivial destructor, so
    // it can still be read this late.
    ~RuntimeUseAfterTheChannel()
    {
        if (!runtimeUseAtUnload.load())
            return;
        // The exception must be caught here: a destructor is noexcept by default, and one leaving
        // it would end the process.
        try {
            throw std::runtime_error("asks the runtime for this thread's exception state");
        } catch (const std::runtime_error&) {
        }
    }
};

// Stands in for a parameter that came back null, so handlers can build strings from the result
// without a check of their own.
const char16_t* orEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

std::int32_t echoParameters(CommandRegistration& r)
{
    // The three numbers are, as the descriptions in these tables show, a file-path flag, an OUT
    // flag and the kind of optional: 0 for none, 1 for a default that applies, 2 for a default
    // that is only shown.
    r.addParameter(u"text", u"Text to echo.", 0, 0, 1, u"dflt", u"");
    r.addParameter(u"result", u"Receives the text.", 0, 1, 0, u"", u"");
    return 0;
}
std::int32_t echo(PluginInstance*, CommandContext& context)
{
    context.setResult(u"result", orEmpty(context.getParameter(u"text")));
    return 0;
}

std::int32_t asyncOnlyParameters(CommandRegistration&) { return 0; }
// Shared by the commands whose registration is what matters, not their work.
std::int32_t succeed(PluginInstance*, CommandContext&) { return 0; }

std::int32_t openFileParameters(CommandRegistration& r)
{
    r.addParameter(u"Path", u"A file.", 1, 0, 0, u"", u"");
    r.addParameter(u"result", u"Receives the path as expanded.", 0, 1, 0, u"", u"");
    return 0;
}
std::int32_t openFile(PluginInstance*, CommandContext& context)
{
    // Registered as "Path" but asked for as "path", so the value is found only if names are
    // matched without regard to case.
    context.setResult(u"result", orEmpty(context.getParameter(u"path")));
    return 0;
}

std::int32_t optionalsParameters(CommandRegistration& r)
{
    r.addParameter(u"first", u"Optional with a default that applies.", 0, 0, 1, u"50", u"");
    r.addParameter(u"second", u"Optional whose default is only shown.", 0, 0, 2, u"60", u"");
    r.addParameter(u"out", u"An OUT parameter with a default.", 0, 1, 1, u"70", u"");
    return 0;
}
std::int32_t optionals(PluginInstance*, CommandContext& context)
{
    for (const char16_t* name : {u"first", u"second", u"out"}) {
        // Starts at a non-zero value, so a lookup that leaves it untouched is reported as missing
        // too.
        std::int32_t missing = -1;
        const char16_t* value = context.getParameter(name, &missing);
        // Each outcome is posted under the parameter's own name, the OUT parameter included, so a
        // caller can tell an absent value from an empty one.
        context.postValue(name, missing != 0 ? u"<missing>" : value);
    }
    return 0;
}

// _com_error does not derive from std::exception, so this handler and the next need different
// catch clauses in whatever calls them.
std::int32_t throwCom(PluginInstance*, CommandContext&) { throw _com_error(E_FAIL); }
std::int32_t throwOther(PluginInstance*, CommandContext&) { throw std::runtime_error("handler failed"); }

std::int32_t postThree(PluginInstance*, CommandContext& context)
{
    // The name a is posted twice with b in between, so merging by name or reordering shows: the
    // sequence must stay a=1, b=2, a=3.
    context.postValue(u"a", u"1");
    context.postValue(u"b", u"2");
    context.postValue(u"a", u"3");
    return 0;
}

std::int32_t blockParameters(CommandRegistration& r)
{
    r.addParameter(u"result", u"Receives the instance's serial once released.", 0, 1, 0, u"", u"");
    return 0;
}
std::int32_t block(PluginInstance* instance, CommandContext& context)
{
    // The instance is read only after this wait, so it must stay alive until the release. One
    // release lets go every handler blocked at that moment.
    waitUntilReleased();
    BString serial;
    serial.Format(u"%d", instance->serial);
    context.setResult(u"result", serial.Wide());
    return 0;
}

std::int32_t returnCodeParameters(CommandRegistration& r)
{
    r.addParameter(u"code", u"The code to return.", 0, 0, 1, u"0", u"");
    // The code 7 is registered twice with different texts, so the way duplicates are handled
    // becomes visible.
    r.addError(7, u"Seven.");
    r.addError(-2, u"Minus two, again.");
    r.addError(7, u"Seven, again.");
    return 0;
}
std::int32_t returnCode(PluginInstance*, CommandContext& context)
{
    // The registered errors do not limit the result: whatever number is parsed is returned, listed
    // or not.
    return static_cast<std::int32_t>(parseLong(BString(orEmpty(context.getParameter(u"code")))));
}

std::int32_t raiseParameters(CommandRegistration& r)
{
    r.addParameter(u"name", u"Event name.", 0, 0, 0, u"", u"");
    r.addParameter(u"data", u"Event data.", 0, 0, 1, u"", u"");
    return 0;
}
std::int32_t raise(PluginInstance*, CommandContext& context)
{
    // Returns 0 whatever becomes of the event; a null name or data is raised as an empty string.
    raiseEvent(BString(orEmpty(context.getParameter(u"name"))), BString(orEmpty(context.getParameter(u"data"))));
    return 0;
}

std::int32_t oddNamesParameters(CommandRegistration& r)
{
    // Name, description, default and last argument carry angle brackets, an ampersand, a tab and a
    // comma between them, which a listing must escape or keep intact.
    r.addParameter(u"a<b", u"Needs <escaping> & more.", 0, 0, 1, u"tab\there", u"x,y");
    return 0;
}

std::int32_t setMotorsParameters(CommandRegistration& r)
{
    // std::pair deduces plain pointers from the literals, so texts of different lengths share one
    // type and fit in one list.
    for (const auto& [name, description] :
         {std::pair{u"slot", u"The XInput slot."}, std::pair{u"strong", u"The low-frequency motor's speed."},
          std::pair{u"weak", u"The high-frequency motor's speed."}})
        r.addParameter(name, description, 0, 0, 0, u"", u"");
    return 0;
}
// Returns XInput's answer, so that a script sees whether the pad took the speeds.
std::int32_t setMotors(PluginInstance*, CommandContext& context)
{
    // The motor speeds are cut to 16 bits afterwards without a range check, so 65536 becomes 0 and
    // -1 becomes 65535.
    const auto number = [&](const char16_t* name) { return parseLong(BString(orEmpty(context.getParameter(name)))); };
    return static_cast<std::int32_t>(setXInputMotors(static_cast<std::uint32_t>(number(u"slot")),
                                                     static_cast<std::uint16_t>(number(u"strong")),
                                                     static_cast<std::uint16_t>(number(u"weak"))));
}

// Statics of one source file are built in the order written and destroyed in reverse, so moving
// these two below the framework would arm the failure too late and run the unload check too early.
ChannelStartSabotage channelStartSabotage;
RuntimeUseAfterTheChannel runtimeUseAfterTheChannel;

PropertyRegistration pluginName(u"Plugin_Name", u"TestPlugin");
PropertyRegistration pluginVersion(u"Plugin_Version", u"3");
PropertyRegistration pluginAuthor(u"Plugin_Author", u"Test & Co.");
PropertyRegistration pluginDescription(u"Plugin_Description", u"Exercises the plug-in framework.");

// A command's description and its handler are separate objects joined only by the name, so both
// must spell it alike. The handler's last argument is 1 for commands that may only be called
// asynchronously.
CommandRegistration echoDescription(u"Echo", echoParameters, u"Echoes its text.");
HandlerRegistration echoHandler(u"Echo", echo, 0);
CommandRegistration asyncOnlyDescription(u"asyncOnly", asyncOnlyParameters, u"May only be called asynchronously.");
HandlerRegistration asyncOnlyHandler(u"asyncOnly", succeed, 1);
// This and NoDescription have a handler but no description, one asynchronous and one not.
HandlerRegistration bareAsyncHandler(u"bareAsync", succeed, 1);
HandlerRegistration noDescriptionHandler(u"NoDescription", succeed, 0);
CommandRegistration openFileDescription(u"openFile", openFileParameters, u"Takes a file path.");
HandlerRegistration openFileHandler(u"openFile", openFile, 0);
CommandRegistration optionalsDescription(u"optionals", optionalsParameters, u"");
HandlerRegistration optionalsHandler(u"optionals", optionals, 0);
// A null parameter function is used where there is nothing to declare; asyncOnly passes one that
// adds nothing, so both forms occur.
CommandRegistration throwComDescription(u"throwCom", nullptr, u"Throws a COM error.");
HandlerRegistration throwComHandler(u"throwCom", throwCom, 0);
CommandRegistration throwOtherDescription(u"throwOther", nullptr, u"Throws something else.");
HandlerRegistration throwOtherHandler(u"throwOther", throwOther, 0);
CommandRegistration postThreeDescription(u"postThree", nullptr, u"Posts a, b, a.");
HandlerRegistration postThreeHandler(u"postThree", postThree, 0);
CommandRegistration blockDescription(u"block", blockParameters, u"Blocks until released.");
HandlerRegistration blockHandler(u"block", block, 0);
CommandRegistration returnCodeDescription(u"returnCode", returnCodeParameters, u"Returns the code given.");
HandlerRegistration returnCodeHandler(u"returnCode", returnCode, 0);
CommandRegistration raiseDescription(u"raise", raiseParameters, u"Raises an event to the host window.");
HandlerRegistration raiseHandler(u"raise", raise, 0);
CommandRegistration oddNamesDescription(u"odd<&names", oddNamesParameters, u"A <name> & more.");
HandlerRegistration oddNamesHandler(u"odd<&names", succeed, 0);
CommandRegistration setMotorsDescription(u"setMotors", setMotorsParameters, u"Sets an XInput pad's motors.");
HandlerRegistration setMotorsHandler(u"setMotors", setMotors, 0);

// Must stay last, so that the registrations above exist before it is built and outlive it.
FrameworkStatics framework;
}

// Nothing clears the flag again, so it holds until this copy of the library is unloaded.
void useRuntimeAfterTheChannelAtUnload() { runtimeUseAtUnload.store(true); }
