// Dispatch and DispatchSync as a host drives them: how a request finds its instance and
// handler, what a refused request answers in each mode, what a handler sees of its
// arguments, how results and codes come back, and how failed thread creations are retried.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "tests/windows/dispatch/plugin_fixture.h"
#include "tests/windows/dispatch/table_walk.h"

namespace dispatchtest {
namespace {

using testhost::encodeFields;
using testhost::narrow;

// Requests are run through the plug-in's exported calls, and return codes, result records and
// window messages are compared with literal expectations. A synchronous call answers by its return
// value and the result variable. An asynchronous one answers by messages ending with the reply
// name, so tests wait for that name before they compare what arrived. Armed thread failures and
// the failure counters outlast a single request, so tests compare counters as differences and
// disarm leftover failures before the next request.
const Text kNoResults = u"0000000000";

// Builds the request text by hand, for field lists that name and value pairs cannot express, such
// as an odd number of fields.
Text withRecord(const Text& header, const std::vector<Text>& fields) { return header + encodeFields(fields); }

// A result variable that already holds a string, to show a call leaves it alone.
struct PresetResult {
    Bstr value{u"untouched"};
    // Declared after value because members are initialised in declaration order, and this one
    // reads value.
    BSTR original = value.get();
    void expectUntouched() const
    {
        // Comparing pointers as well as text catches a callee that swaps in a new string with the
        // same content.
        EXPECT_EQ(value.get(), original) << "the result variable was replaced";
        EXPECT_EQ(value.text(), u"untouched");
    }
};

using RequestRouting = HostWindowTest;

TEST_F(RequestRouting, AliasAndCommandMatchInAnyCaseWithBlanksAround)
{
    const struct {
        const char16_t* alias;
        const char16_t* command;
    } routes[] = {
        {u"Plug", u"echo"},
        {u"  pLUG  ", u"echo"},
        {u"PLUG", u"  ECHO  "},
        {u"\tplug ", u" eChO\t"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(narrow(Text(route.alias) + u"." + route.command));
        Text result;
        EXPECT_EQ(
            plugin.dispatchSync(
                testhost::request(route.alias, route.command, u"", {{u"text", u"routed"}, {u"result", u"v"}}), result),
            0);
        // The result name comes back exactly as the request spelled it, whatever the spelling of
        // the alias and command.
        EXPECT_EQ(result, encodeFields({u"v", u"routed"}));
    }
}

TEST_F(RequestRouting, TextWithoutDotIsAllAlias)
{
    // With no "." the command name is empty and so is the record, reply name included.
    const struct {
        const char16_t* text;
        // The code tells how far the lookup got: "Plug" finds its instance and fails only at the
        // empty command (-3), while the first text finds no instance at all (-2).
        std::int32_t code;
    } rows[] = {
        {u"nothing loaded here", -2},
        {u"Plug", -3},
        {u"  pLuG ", -3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(narrow(row.text));
        PresetResult preset;
        EXPECT_EQ(plugin.dispatchSyncRaw(Bstr(row.text).get(), preset.value.addressOf()), row.code);
        preset.expectUntouched();
        // Dispatch returns 0 even for a refused request, since the refusal code travels only as a
        // message, and without a reply name there is none to send.
        EXPECT_EQ(plugin.dispatchRaw(Bstr(row.text).get()), 0);
        EXPECT_THAT(drainEvents(), ::testing::IsEmpty()) << "a refusal without a reply name posted something";
    }
}

using RefusedRequests = HostWindowTest;

TEST_F(RefusedRequests, AnswerTheirCodeWithoutStartingAThread)
{
    const struct {
        const char* what;
        Text request;
        std::int32_t code;
    } rows[] = {
        {"unknown alias", testhost::request(u"nobody", u"echo", u"r"), -2},
        {"unregistered command", command(u"noSuchCommand", u"r"), -3},
        {"empty command name", command(u"", u"r"), -3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // An armed creation failure would be consumed by any attempt to start a worker.
        const std::int32_t punts = plugin.puntCount();
        plugin.failThreadCreations(1);

        PresetResult preset;
        // The request goes through the raw call with a preset variable, because a refusal must
        // leave the caller's string in place and not write an empty record over it.
        EXPECT_EQ(plugin.dispatchSyncRaw(Bstr(row.request).get(), preset.value.addressOf()), row.code);
        preset.expectUntouched();
        EXPECT_EQ(plugin.dispatch(row.request), 0);

        EXPECT_EQ(plugin.puntCount(), punts) << "a refused request tried to start a worker";
        // Disarmed here because the failure is still armed when nothing tried to start a worker,
        // and it would otherwise hit a later request.
        plugin.failThreadCreations(0);
        // Both calls carried the reply name "r" but only one message is expected: the synchronous
        // refusal answers by its return value alone.
        EXPECT_EQ(drainEvents(), (Pairs{{u"r", testhost::widen(std::to_string(row.code))}}));
    }
}

// The same request is sent in both modes. Synchronously it is refused with -5 before any worker is
// started; through Dispatch it runs and replies 0.
TEST_F(RefusedRequests, AsyncOnlyCommandsRunOnlyThroughDispatch)
{
    for (const Text name : {u"asyncOnly", u"bareAsync"}) {
        SCOPED_TRACE(narrow(name));
        const std::int32_t punts = plugin.puntCount();
        plugin.failThreadCreations(1);
        PresetResult preset;
        EXPECT_EQ(plugin.dispatchSyncRaw(Bstr(command(name, u"r")).get(), preset.value.addressOf()), -5);
        preset.expectUntouched();
        EXPECT_EQ(plugin.puntCount(), punts) << "the refusal tried to start a worker";
        // Must come before the Dispatch below, which does start a worker and would use up the
        // armed failure.
        plugin.failThreadCreations(0);
        EXPECT_EQ(plugin.commandsPending(), 0);

        EXPECT_EQ(plugin.dispatch(command(name, u"r")), 0);
        EXPECT_EQ(waitForEvent(u"r"), Text(u"0"));
        // Both names use the reply name "r", so a message left from the first would satisfy the
        // second one's wait at once.
        window.clear();
        // The reply goes out just before the worker leaves the registry.
        ASSERT_TRUE(waitUntil([&] { return plugin.commandsPending() == 0; }));
    }
}

// A refusal with -5 or -3 happens after the instance was found, so these are the paths on which a
// reference to it could be left behind. The unload then has to bring the count of live instances
// to zero.
TEST_F(RefusedRequests, RefusalKeepsNoHoldOnTheInstance)
{
    PresetResult preset;
    ASSERT_EQ(plugin.dispatchSyncRaw(Bstr(command(u"asyncOnly")).get(), preset.value.addressOf()), -5);
    ASSERT_EQ(plugin.dispatchSyncRaw(Bstr(command(u"noSuchCommand")).get(), preset.value.addressOf()), -3);
    EXPECT_EQ(plugin.onUnload(kAliasW), 0);
    EXPECT_EQ(plugin.liveInstances(), 0) << "an instance unloaded after refused requests stayed alive";
}

using HandlerArguments = PluginTest;

TEST_F(HandlerArguments, HandlerSeesTheArgumentsAsParsed)
{
    const struct {
        const char* what;
        std::vector<Text> arguments;  // the record's fields after the reply name
        // An empty value differs from a missing one: a trailing "text" without a value yields "",
        // and only leaving the name out brings the default "dflt". The second row also shows that
        // argument names match without regard to case or surrounding blanks, since " TEXT "
        // overrides "text".
        Text seen;
    } rows[] = {
        {"plain", {u"text", u"hello", u"result", u"v"}, u"hello"},
        {"named twice, the later wins", {u"text", u"first", u"result", u"v", u" TEXT ", u"second"}, u"second"},
        {"odd field count, the last name has an empty value", {u"result", u"v", u"text"}, u""},
        {"omitted, the registered default", {u"result", u"v"}, u"dflt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The record's first field is the reply name; names and values alternate only from the
        // second field on.
        std::vector<Text> fields{u"reply"};
        fields.insert(fields.end(), row.arguments.begin(), row.arguments.end());
        Text result;
        EXPECT_EQ(plugin.dispatchSync(withRecord(u"Plug.echo,", fields), result), 0);
        EXPECT_EQ(result, encodeFields({u"v", row.seen}));
    }
}

using PathAliases = PluginTest;

// The alias is matched at the start of the argument in any case, and is replaced by its path plus
// a backslash; one backslash following the alias is dropped. So "APPDIRdata.txt" still gains a
// separator, and a path that already ends in a backslash yields two.
TEST_F(PathAliases, ExpandOnlyFileArguments)
{
    const struct {
        const char16_t* path;  // of the path alias AppDir
        const char16_t* argument;
        const char16_t* expanded;
    } rows[] = {
        {u"C:\\App", u"appdir\\data.txt", u"C:\\App\\data.txt"},
        {u"C:\\App", u"APPDIRdata.txt", u"C:\\App\\data.txt"},
        {u"C:\\App", u"AppDir", u"C:\\App\\"},
        {u"C:\\App\\", u"appdir\\data.txt", u"C:\\App\\\\data.txt"},
        {u"C:\\App", u"data\\appdir.txt", u"data\\appdir.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(narrow(Text(row.path) + u" " + row.argument));
        ASSERT_EQ(plugin.set(L"Plugin_Moniker", encodeFields({u"AppDir", row.path})), 0);
        Text result;
        EXPECT_EQ(plugin.dispatchSync(command(u"openFile", u"", {{u"path", row.argument}, {u"result", u"v"}}), result),
                  0);
        EXPECT_EQ(result, encodeFields({u"v", row.expanded}));
        // The same text goes to a command whose argument is not declared as a file, and must come
        // back unchanged.
        EXPECT_EQ(plugin.dispatchSync(echo(row.argument), result), 0);
        EXPECT_EQ(result, encodeFields({u"v", row.argument})) << "an argument that is no file path was expanded";
    }
}

// The longest alias does not win; the first matching one in the walk does. With Dir in bucket 9
// and DirX in 11, "DirX\f.txt" matches Dir, leaving "X\f.txt" to follow "C:\D\". Appending "aa"
// keeps a name in its bucket: modulo 17, 33 is -1, so two more steps multiply the hash by 1 and
// add 97 * 34, which is 0.
TEST_F(PathAliases, FirstAliasMetInTheWalkWins)
{
    // Each pair has one name a prefix of the other. Buckets: App 14, AppData 4; Dir 9,
    // DirX 11; Lib, Libaa and Pic, Picaa share a bucket, where the newer comes first.
    const struct {
        Pairs aliases;  // set in this order
        const char16_t* walkedFirst;
        const char16_t* argument;
        const char16_t* expanded;
    } rows[] = {
        {{{u"App", u"C:\\A"}, {u"AppData", u"C:\\AD"}}, u"AppData", u"AppData\\f.txt", u"C:\\AD\\f.txt"},
        {{{u"Dir", u"C:\\D"}, {u"DirX", u"C:\\DX"}}, u"Dir", u"DirX\\f.txt", u"C:\\D\\X\\f.txt"},
        {{{u"Lib", u"C:\\L"}, {u"Libaa", u"C:\\LA"}}, u"Libaa", u"Libaa\\f.txt", u"C:\\LA\\f.txt"},
        {{{u"Picaa", u"C:\\PA"}, {u"Pic", u"C:\\P"}}, u"Pic", u"Picaa\\f.txt", u"C:\\P\\aa\\f.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(narrow(row.argument));
        std::vector<Text> fields;
        // Kept in insertion order, since walkOrder derives the newest-first order inside a bucket
        // from it.
        std::vector<Text> names;
        for (const Pair& alias : row.aliases) {
            fields.push_back(alias.first);
            fields.push_back(alias.second);
            names.push_back(alias.first);
        }
        // Checks the table against the model first, so that a wrong row is not mistaken for a
        // wrong expansion.
        ASSERT_EQ(walkOrder(names).front(), row.walkedFirst) << "the row's premise does not hold";
        ASSERT_EQ(plugin.set(L"Plugin_Moniker", encodeFields(fields)), 0);
        Text result;
        EXPECT_EQ(plugin.dispatchSync(command(u"openFile", u"", {{u"Path", row.argument}, {u"result", u"v"}}), result),
                  0);
        EXPECT_EQ(result, encodeFields({u"v", row.expanded}));
    }
}

using ResultDelivery = HostWindowTest;

TEST_F(ResultDelivery, SynchronousRecordAndAsynchronousPostings)
{
    // Synchronously the pairs come back newest first, each name once; asynchronously each
    // posting goes to the window as it is made and the code follows under the reply name.
    const struct {
        const char* what;
        Text command;
        Pairs arguments;
        std::int32_t code;
        // Spelled out digit by digit for the rows with results, so the layout is checked without
        // the encoder. postThree posts a=1, b=2, a=3: the repeated name keeps its last value and
        // moves to the front, giving a, 3, b, 2, hence a count of four.
        Text record;
        Pairs posted;
    } rows[] = {
        {"one OUT value",
         u"echo",
         {{u"text", u"X"}, {u"result", u"myVar"}},
         0,
         u"0000000002"
         u"0000000005"
         u"myVar"
         u"0000000001"
         u"X",
         {{u"myVar", u"X"}, {u"reply", u"0"}}},
        {"a name posted twice",
         u"postThree",
         {},
         0,
         u"0000000004"
         u"0000000001"
         u"a"
         u"0000000001"
         u"3"
         u"0000000001"
         u"b"
         u"0000000001"
         u"2",
         {{u"a", u"1"}, {u"b", u"2"}, {u"a", u"3"}, {u"reply", u"0"}}},
        {"nothing posted", u"NoDescription", {}, 0, kNoResults, {{u"reply", u"0"}}},
        {"a command's own error code", u"returnCode", {{u"code", u"7"}}, 7, kNoResults, {{u"reply", u"7"}}},
        {"a COM error thrown", u"throwCom", {}, -4, kNoResults, {{u"reply", u"-4"}}},
        {"another exception thrown", u"throwOther", {}, -1, kNoResults, {{u"reply", u"-1"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Text record;
        EXPECT_EQ(plugin.dispatchSync(command(row.command, u"reply", row.arguments), record), row.code);
        // A handler that fails or throws still yields an empty record, unlike a refused request,
        // which leaves the variable untouched.
        EXPECT_EQ(record, row.record);

        window.clear();
        EXPECT_EQ(plugin.dispatch(command(row.command, u"reply", row.arguments)), 0);
        // The reply is the last message of a request, so once it is here the earlier postings are
        // too and the list can be compared whole.
        ASSERT_TRUE(waitForEvent(u"reply").has_value());
        EXPECT_EQ(events(), row.posted);
    }
}

using ThreadCreationRetries = HostWindowTest;

// Two failed creations raise the punt count by two, but the failure count stays, because it counts
// requests given up and not single attempts.
TEST_F(ThreadCreationRetries, AFewFailuresAreRetriedAndTheRequestRuns)
{
    const std::int32_t punts = plugin.puntCount();
    const std::int32_t failures = plugin.failureCount();
    plugin.failThreadCreations(2);
    Text result;
    EXPECT_EQ(plugin.dispatchSync(echo(u"hi"), result), 0);
    EXPECT_EQ(result, encodeFields({u"v", u"hi"}));
    EXPECT_EQ(plugin.puntCount() - punts, 2);
    EXPECT_EQ(plugin.failureCount() - failures, 0);
}

TEST_F(ThreadCreationRetries, TenFailuresAnswerMinusSixAndTheNumberingRunsOn)
{
    const std::int32_t punts = plugin.puntCount();
    const std::int32_t failures = plugin.failureCount();

    plugin.failThreadCreations(10);
    // Unlike a refusal, giving up after ten attempts shows in Dispatch's own return value, and the
    // same code is also posted under the reply name.
    EXPECT_EQ(plugin.dispatch(echo(u"lost", u"r1", u"var1")), -6);
    EXPECT_EQ(waitForEvent(u"r1"), Text(u"-6"));
    EXPECT_EQ(drainEvents(), (Pairs{{u"r1", u"-6"}})) << "a request that never ran posted more than its code";
    EXPECT_EQ(plugin.puntCount() - punts, 10);
    EXPECT_EQ(plugin.failureCount() - failures, 1);

    plugin.failThreadCreations(10);
    // Preset to show that giving up does write the result: the text is replaced by an empty
    // record.
    Text result = u"not written";
    EXPECT_EQ(plugin.dispatchSync(echo(u"lost"), result), -6);
    EXPECT_EQ(result, kNoResults);
    EXPECT_EQ(plugin.puntCount() - punts, 20);
    EXPECT_EQ(plugin.failureCount() - failures, 2);

    // Ten failures use up exactly ten attempts: the next request's first failure is
    // number 21, and it then runs.
    plugin.failThreadCreations(1);
    EXPECT_EQ(plugin.dispatchSync(echo(u"found"), result), 0);
    EXPECT_EQ(result, encodeFields({u"v", u"found"}));
    // 10 + 10 + 1 attempts failed; the second attempt of the last request succeeded, so the
    // failure count stays at 2.
    EXPECT_EQ(plugin.puntCount() - punts, 21);
    EXPECT_EQ(plugin.failureCount() - failures, 2);
    EXPECT_EQ(plugin.commandsPending(), 0);
}

using CommandsPending = PluginTest;

TEST_F(CommandsPending, CountsARunningSynchronousCallUntilItReturns)
{
    ASSERT_EQ(plugin.commandsPending(), 0);
    std::atomic<std::int32_t> code{-100};
    Text result;
    // The call does not return until the handler does, so it needs a thread of its own. Until the
    // join only EXPECT is used: an ASSERT would leave the test with the thread still joinable, and
    // its destructor would end the process.
    std::thread caller([&] { code = plugin.dispatchSync(command(u"block", u"", {{u"result", u"v"}}), result); });

    Text pending;
    // The value is given twice, as the return code and as text in the variable.
    EXPECT_TRUE(waitUntil([&] { return plugin.get(L"Plugin_Commands_Pending", pending) == 1; }));
    EXPECT_EQ(pending, u"1");
    // Waits until the handler itself is blocked, so that the release below has a call to release.
    EXPECT_TRUE(waitUntil([&] { return plugin.blockedCount() == 1; }));
    plugin.releaseBlocked();
    // The result is a plain string written by the other thread, so it may be read only after the
    // join.
    caller.join();

    // The worker leaves the registry before it wakes the caller.
    EXPECT_EQ(plugin.get(L"Plugin_Commands_Pending", pending), 0);
    EXPECT_EQ(pending, u"0");
    EXPECT_EQ(code.load(), 0);
    EXPECT_EQ(result, encodeFields({u"v", testhost::widen(std::to_string(plugin.createdInstances()))}));
}

}  // namespace
}  // namespace dispatchtest
