// Input no well-behaved host sends, through every export: null pointers where the host
// interface allows them, huge texts, records whose counts and lengths lie, zero units
// inside a system string, and headers missing their separators. Each call answers its
// code without crashing or hanging, and the library works normally afterwards.
#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "tests/windows/dispatch/plugin_fixture.h"

namespace dispatchtest {
namespace {

using testhost::encodeFields;

// The length counts char16_t units: 1 << 20 is 1,048,576 of them, two bytes each. The text holds
// no "." and no ",", so it adds no separator to a request built around it. Being static, it
// outlives each call that gets its buffer through wide().
const Text kMegabyte(1 << 20, u'x');

// For rows that check the code alone: the results go into a local that is dropped on return.
std::int32_t sync(TestPlugin& plugin, const Text& request)
{
    Text result;
    return plugin.dispatchSync(request, result);
}

// `text` exactly as given, zero units included, as the request.
std::int32_t syncRaw(TestPlugin& plugin, const Text& text)
{
    // The temporary request lives until the end of the return expression, so its pointer stays
    // valid for the whole call, while result takes whatever string comes back.
    Bstr result;
    return plugin.dispatchSyncRaw(Bstr(text).get(), result.put());
}

// The temporary request is destroyed once dispatchRaw returns, which may be before the command has
// run, so its pointer is good only during the call.
std::int32_t asyncRaw(TestPlugin& plugin, const Text& text) { return plugin.dispatchRaw(Bstr(text).get()); }

using HostileInput = HostWindowTest;

// One instance goes through all the rows in order, and the load rows build on each other. While
// Plug is loaded, loading a null alias gives 1; once Plug is unloaded the same call gives 0.
// Blanks then unload that empty alias, and the last row loads Plug again, which the round trips at
// the end need. Moving a row there changes the codes to expect.
TEST_F(HostileInput, EveryExportAnswersAndTheLibraryStillWorks)
{
    // Built from a count and a unit because a Text made from the literal u"\0" would stop at the
    // zero and be empty.
    const Text nul(1, u'\0');
    // Field records that lie: a count far beyond the fields present; a length beyond the
    // end of the text; negative lengths; a negative count.
    const Text hugeCount = u"2000000000"
                           u"0000000001r"
                           u"0000000006result"
                           u"0000000001v";
    // The last field claims 999 units where a single "v" follows; the fields before it are well
    // formed.
    const Text longField = u"0000000003"
                           u"0000000001r"
                           u"0000000006result"
                           u"0000000999v";
    // The minus sign takes one of the ten places of the number, so "-000000005" is as wide as an
    // honest length and the fields after it stay aligned.
    const Text negativeLengths = u"0000000005"
                                 u"0000000001r"
                                 u"-000000005result"
                                 u"-000000005"
                                 u"0000000001v";
    const Text negativeCount = u"-000000005"
                               u"0000000001r";

    // The code is what the call returns, not a sign that the command did something useful: a lying
    // record still gives 0 from echo, while an alias that is not loaded gives -2 and an unknown
    // command -3. The lambdas capture the texts above by reference, which works because the table
    // is used up within this test.
    const struct {
        const char* what;
        std::function<std::int32_t(TestPlugin&)> call;
        std::int32_t code;
    } rows[] = {
        // Dispatch and DispatchSync.
        {"Dispatch of a null request", [](TestPlugin& p) { return p.dispatchRaw(nullptr); }, 0},
        {"DispatchSync of a null request",
         [](TestPlugin& p) {
             // The result location starts with a string in it, so the checks can tell that a null
             // request leaves both the pointer and the text alone.
             Bstr preset(u"kept");
             const BSTR original = preset.get();
             const std::int32_t code = p.dispatchSyncRaw(nullptr, preset.addressOf());
             EXPECT_EQ(preset.get(), original);
             EXPECT_EQ(preset.text(), u"kept");
             return code;
         },
         0},
        {"DispatchSync of a null request into a null location",
         [](TestPlugin& p) { return p.dispatchSyncRaw(nullptr, nullptr); }, 0},
        {"DispatchSync of a 1 MB argument",
         [](TestPlugin& p) {
             Text result;
             const std::int32_t code = p.dispatchSync(echo(kMegabyte), result);
             // The reply is a record of one name and value pair, so equality shows that all
             // 1,048,576 units came back uncut under the name v.
             EXPECT_EQ(result, encodeFields({u"v", kMegabyte}));
             return code;
         },
         0},
        {"Dispatch of a 1 MB argument", [](TestPlugin& p) { return p.dispatch(echo(kMegabyte, u"big")); }, 0},
        {"DispatchSync of a 1 MB alias", [](TestPlugin& p) { return sync(p, kMegabyte + u".echo,0000000000"); }, -2},
        {"a count of 2000000000", [&](TestPlugin& p) { return syncRaw(p, u"Plug.echo," + hugeCount); }, 0},
        {"Dispatch with a count of 2000000000", [&](TestPlugin& p) { return asyncRaw(p, u"Plug.echo," + hugeCount); },
         0},
        {"a length beyond the end", [&](TestPlugin& p) { return syncRaw(p, u"Plug.echo," + longField); }, 0},
        {"negative lengths", [&](TestPlugin& p) { return syncRaw(p, u"Plug.echo," + negativeLengths); }, 0},
        {"a negative count", [&](TestPlugin& p) { return syncRaw(p, u"Plug.echo," + negativeCount); }, 0},
        {"a record cut inside a number", [](TestPlugin& p) { return syncRaw(p, u"Plug.echo,00000000"); }, 0},
        {"a zero inside the alias",
         [&](TestPlugin& p) { return syncRaw(p, u"Pl" + nul + u"ug.echo," + encodeFields({u""})); }, -2},
        {"a zero inside the command name",
         [&](TestPlugin& p) { return syncRaw(p, u"Plug.ec" + nul + u"ho," + encodeFields({u""})); }, -3},
        {"a zero before the record",
         [&](TestPlugin& p) { return syncRaw(p, u"Plug.echo" + nul + u"," + encodeFields({u"r"})); }, 0},
        {"zeros inside argument names and values",
         [&](TestPlugin& p) {
             // The fields are the reply name, then name and value pairs. The zeros sit in the
             // reply name, in an argument name, in its value and in the name of the result
             // variable.
             return syncRaw(p, u"Plug.echo," + encodeFields({u"r" + nul, u"te" + nul + u"xt", u"a" + nul + u"b",
                                                             u"result", u"v" + nul}));
         },
         0},
        {"Dispatch with zeros inside the reply name",
         [&](TestPlugin& p) { return asyncRaw(p, u"Plug.echo," + encodeFields({u"zero" + nul + u"reply"})); }, 0},
        {"no \".\" and no \",\"", [](TestPlugin& p) { return syncRaw(p, u"garbage"); }, -2},
        {"Dispatch of no \".\" and no \",\"", [](TestPlugin& p) { return asyncRaw(p, u"garbage"); }, 0},
        {"an alias and a command but no \",\"", [](TestPlugin& p) { return syncRaw(p, u"Plug.echo"); }, 0},
        {"the empty request", [](TestPlugin& p) { return syncRaw(p, u""); }, -2},
        {"only white space", [](TestPlugin& p) { return syncRaw(p, u" \t \r\n"); }, -2},
        {"a record and no header",
         [](TestPlugin& p) {
             // The encoded record holds digits and the letters of r, text and t, with no "." or
             // ",", so no part of it names the loaded alias.
             return syncRaw(p, encodeFields({u"r", u"text", u"t"}));
         },
         -2},
        // Get.
        {"Get of a null key",
         [](TestPlugin& p) {
             Text text;
             return p.get(nullptr, text);
         },
         1},
        {"Get into a null location", [](TestPlugin& p) { return p.getRaw(L"Plugin_Name", nullptr); }, 0},
        {"Get of a null key into a null location", [](TestPlugin& p) { return p.getRaw(nullptr, nullptr); }, 1},
        {"Get of a 1 MB key",
         [](TestPlugin& p) {
             Text text;
             return p.get(wide(kMegabyte), text);
         },
         1},
        // Set.
        {"Set of a null key", [](TestPlugin& p) { return p.set(nullptr, L"1"); }, 1},
        {"Set of a null key and value",
         [](TestPlugin& p) { return p.set(nullptr, static_cast<const wchar_t*>(nullptr)); }, 1},
        {"Set of a null window",
         [](TestPlugin& p) { return p.set(L"Plugin_Window", static_cast<const wchar_t*>(nullptr)); }, 0},
        {"Set of a null moniker",
         [](TestPlugin& p) { return p.set(L"Plugin_Moniker", static_cast<const wchar_t*>(nullptr)); }, 0},
        {"Set of a moniker whose count lies", [&](TestPlugin& p) { return p.set(L"Plugin_Moniker", hugeCount); }, 0},
        {"Set of a moniker with negative lengths",
         [&](TestPlugin& p) { return p.set(L"Plugin_Moniker", negativeLengths); }, 0},
        {"Set of a 1 MB value", [](TestPlugin& p) { return p.set(L"Plugin_Unknown", kMegabyte); }, 1},
        // OnLoad and OnUnload; a null alias is the empty one.
        {"OnUnload of a null alias", [](TestPlugin& p) { return p.onUnload(nullptr); }, 1},
        {"OnLoad of a null alias beyond the limit", [](TestPlugin& p) { return p.onLoad(nullptr); }, 1},
        {"OnUnload of the loaded alias", [](TestPlugin& p) { return p.onUnload(kAliasW); }, 0},
        {"OnLoad of a null alias", [](TestPlugin& p) { return p.onLoad(nullptr); }, 0},
        {"a request to the empty alias", [](TestPlugin& p) { return sync(p, testhost::request(u"", u"echo")); }, 0},
        {"OnUnload of blanks", [](TestPlugin& p) { return p.onUnload(L" \t "); }, 0},
        {"OnLoad of a 1 MB alias", [](TestPlugin& p) { return p.onLoad(wide(kMegabyte)); }, 0},
        {"OnUnload of a 1 MB alias", [](TestPlugin& p) { return p.onUnload(wide(kMegabyte)); }, 0},
        {"OnLoad of the alias again", [](TestPlugin& p) { return p.onLoad(kAliasW); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The guard is made anew for each row, so its scope covers one call and it carries that
        // row's name.
        HangGuard guard(row.what);
        // EXPECT lets the remaining rows run after a mismatch, though a failed load or unload can
        // make later rows fail as well.
        EXPECT_EQ(row.call(plugin), row.code);
    }

    HangGuard guard("the round trips afterwards");
    // Rows that used Dispatch may have left commands running; they have to finish before the
    // window is attached and its record cleared.
    EXPECT_TRUE(waitUntil([&] { return plugin.commandsPending() == 0; }));
    // An earlier row set Plugin_Window to null, so the window has to be given again before events
    // can be expected.
    plugin.useWindow(window.handle());
    window.clear();
    Text result;
    EXPECT_EQ(plugin.dispatchSync(echo(u"still here"), result), 0);
    EXPECT_EQ(result, encodeFields({u"v", u"still here"}));
    EXPECT_EQ(plugin.dispatch(echo(u"still here", u"after", u"w")), 0);
    // The reply event carries the return code as text, and the result w is looked for once it has
    // arrived. Contains is used because events of earlier requests may be in the record too.
    EXPECT_EQ(waitForEvent(u"after"), Text(u"0"));
    EXPECT_THAT(events(), ::testing::Contains(Pair{u"w", u"still here"}));
}

}  // namespace
}  // namespace dispatchtest
