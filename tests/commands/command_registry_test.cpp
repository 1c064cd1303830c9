// The command registry: the keys and display names registration stores, the lookups
// dispatch relies on, and what a description's parameter callback builds.
#include "commands/command_registry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "tests/commands/registry_fixture.h"

namespace {

// The tests tell these two handlers apart by address and never call them. The different return
// values keep the bodies distinct, so a linker that folds identical functions cannot give both one
// address.
std::int32_t first(PluginInstance*, CommandContext&) { return 1; }
std::int32_t second(PluginInstance*, CommandContext&) { return 2; }

std::int32_t noParameters(CommandRegistration&) { return 0; }

// Asks the table with the key exactly as given, without the trimming and upper-casing that
// findHandler tolerates, so a test sees which key was really stored. A missing key gives a
// readable marker instead of a null dereference.
std::u16string storedHandlerName(const char16_t* key)
{
    MutexLock lock(handlerTable->mutex());
    const HandlerTable::TableNode* node = handlerTable->lookup(BString(key));
    // The returned string is built before the lock is released, because locals are destroyed after
    // the return value has been made.
    return node != nullptr ? units(node->value.name) : u"(absent)";
}

TEST(DisplayName, LowerCasesOnlyAnAsciiFirstLetter)
{
    // Only the first unit is looked at: "GetInfo" changes its G and keeps its I, while a leading
    // blank, digit or accented capital leaves the whole name alone. An empty name stays empty.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"GetInfo", u"getInfo"},
        {u"getInfo", u"getInfo"},
        {u"Milliseconds", u"milliseconds"},
        {u"X", u"x"},
        {u" Start", u" Start"},
        {u"\u00c9t\u00e9", u"\u00c9t\u00e9"},
        {u"1Up", u"1Up"},
        {u"", u""},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(units(displayName(fromUnits(given))), expected);
}

using HandlerRegistry = RegistryTest;

TEST_F(HandlerRegistry, StoresTheDisplayNameUnderTheNormalisedKey)
{
    // Constructing the object is what registers the handler; no further call is needed before the
    // lookups below.
    HandlerRegistration handler(u"GetInfo", first, 0);
    EXPECT_EQ(storedHandlerName(u"GETINFO"), u"getInfo");

    for (const char16_t* asked : {u"getinfo", u"GETINFO", u" getInfo ", u"\tgetInfo\n"}) {
        // A fresh record for each spelling, so that a result left by the previous pass cannot
        // satisfy the checks.
        CommandHandler found;
        ASSERT_TRUE(findHandler(BString(asked), found)) << BString(asked).Narrow();
        EXPECT_EQ(found.handler, &first);
        EXPECT_EQ(units(found.name), u"getInfo");
    }
    CommandHandler unused;
    // Normalising strips the ends but not the middle: this asks for "GET INFO", which is not
    // "GETINFO".
    EXPECT_FALSE(findHandler(BString(u"get Info"), unused));
}

TEST_F(HandlerRegistry, TrimsTheKeyButNotTheDisplayName)
{
    // The key becomes "START", but the display name keeps both blanks. Its first unit is a blank,
    // so no letter is lower-cased either.
    HandlerRegistration handler(u" start ", first, 0);
    EXPECT_EQ(storedHandlerName(u"START"), u" start ");
}

TEST_F(HandlerRegistry, SecondRegistrationUnderTheSameKeyReplacesTheRecord)
{
    HandlerRegistration earlier(u"Start", first, 0);
    // " START" normalises to the key the first registration used, so the handler, the asyncOnly
    // flag and the name are all replaced together and the count stays at 1.
    HandlerRegistration later(u" START", second, 1);
    CommandHandler found;
    ASSERT_TRUE(findHandler(BString(u"start"), found));
    EXPECT_EQ(found.handler, &second);
    EXPECT_EQ(found.asyncOnly, 1);
    EXPECT_EQ(units(found.name), u" START");
    EXPECT_EQ(handlerTable->count(), 1);
}

using DescriptionRegistry = RegistryTest;

TEST_F(DescriptionRegistry, IsFoundByTrimmedUpperCasedNameOnlyWhenRegisteredWithoutBlanks)
{
    CommandRegistration getInfo(u"GetInfo", noParameters, u"Report.");
    CommandRegistration spaced(u" start ", noParameters, u"");
    // The lookup returns the address of the registration object itself, so that object has to stay
    // alive for as long as it can be looked up.
    EXPECT_EQ(findRegistration(BString(u" getinfo ")), &getInfo);
    EXPECT_EQ(units(getInfo.info().name), u"getInfo");
    EXPECT_EQ(units(getInfo.info().description), u"Report.");
    // Stored under " START ", which the trimmed lookup never asks for.
    EXPECT_EQ(findRegistration(BString(u" start ")), nullptr);
    MutexLock lock(descriptionTable->mutex());
    // Asking the table directly with the blanks in place shows that the entry exists, so the null
    // above comes from the trimmed lookup and not from a failed registration.
    EXPECT_NE(descriptionTable->lookup(BString(u" START ")), nullptr);
}

TEST_F(DescriptionRegistry, ParametersAreNumberedAndStoredInOrder)
{
    // A static can be used in the lambda without a capture. It outlives one run of the test, hence
    // the clear before use when tests are repeated in one process.
    static std::vector<std::int32_t> returned;
    returned.clear();
    CommandRegistration setPeriod(
        u"SetPeriod",
        [](CommandRegistration& r) -> std::int32_t {
            // The three numbers are filespec, direction and optional, in that order, followed by
            // the default and the list of values; the checks below read each of them back.
            returned.push_back(r.addParameter(u"Milliseconds", u"Period", 0, 0, 1, u"50", u""));
            returned.push_back(r.addParameter(u"path", u"File", 1, 0, 0, u"", u"a,b"));
            // Null is accepted for the default and the values, and the parameter still takes the
            // next number, 3.
            returned.push_back(r.addParameter(u"Result", u"Out", 0, 1, 0, nullptr, nullptr));
            return 0;
        },
        u"");
    // The callback has already run by the time the constructor returns, so the numbers can be
    // checked straight away. Each is the parameter's position counted from 1.
    EXPECT_EQ(returned, (std::vector<std::int32_t>{1, 2, 3}));

    const CommandInfo& info = setPeriod.info();
    std::vector<std::u16string> names;
    for (const ParameterInfo& parameter : info.parameters) {
        names.push_back(units(parameter.name));
        EXPECT_EQ(parameter.owner, &info);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"milliseconds", u"path", u"result"}));
    const ParameterInfo& period = info.parameters.front();
    EXPECT_EQ(units(period.description), u"Period");
    EXPECT_EQ(period.optional, 1);
    EXPECT_EQ(units(period.defaultValue), u"50");
    const ParameterInfo& path = *std::next(info.parameters.begin());
    EXPECT_EQ(path.filespec, 1);
    EXPECT_EQ(units(path.values), u"a,b");
    EXPECT_EQ(info.parameters.back().direction, 1);
}

TEST_F(DescriptionRegistry, FindParameterIgnoresTheCaseOfAsciiLettersOnly)
{
    CommandRegistration command(
        u"Go",
        [](CommandRegistration& r) -> std::int32_t {
            r.addParameter(u"Milliseconds", u"", 0, 0, 1, u"", u"");
            // Equal to the first name once case is ignored, yet still added; the lookup below must
            // then settle on the earlier of the two.
            r.addParameter(u"MILLISECONDS", u"", 0, 0, 1, u"", u"");
            r.addParameter(u"\u00e9t\u00e9", u"", 0, 0, 1, u"", u"");
            return 0;
        },
        u"");
    const CommandInfo& info = command.info();
    EXPECT_EQ(findParameter(info, BString(u"MILLISECONDS")), &info.parameters.front());
    // The capital T is folded to match, while the accented letters have to be identical. With
    // accented capitals, as in the next check, nothing matches and the result is null.
    EXPECT_EQ(findParameter(info, BString(u"\u00e9T\u00e9")), &info.parameters.back());
    EXPECT_EQ(findParameter(info, BString(u"\u00c9T\u00c9")), nullptr);
    // Unlike the command lookups, this one does not trim the name it is given.
    EXPECT_EQ(findParameter(info, BString(u" milliseconds")), nullptr);
}

TEST_F(DescriptionRegistry, ErrorCountsAreTheCommandsOwnAndTheTableKeepsTheLaterText)
{
    static std::vector<std::int32_t> returned;
    returned.clear();
    CommandRegistration setNotify(
        u"SetNotify",
        [](CommandRegistration& r) -> std::int32_t {
            returned.push_back(r.addError(2, u"Unknown event."));
            returned.push_back(r.addError(3, u"Bad button."));
            return 0;
        },
        u"");
    CommandRegistration clearNotify(
        u"ClearNotify",
        [](CommandRegistration& r) -> std::int32_t {
            returned.push_back(r.addError(2, u"Event not recognised."));
            returned.push_back(r.addError(2, u"Event not recognised."));
            return 0;
        },
        u"");
    // addError returns how many errors the command itself now holds, so the second command starts
    // again at 1 although code 2 is already in the shared table.
    EXPECT_EQ(returned, (std::vector<std::int32_t>{1, 2, 1, 2}));

    {
        MutexLock lock(errorTable->mutex());
        // Four additions used just two different codes, 2 and 3, and the table holds one entry for
        // each code.
        EXPECT_EQ(errorTable->count(), 2);
        EXPECT_EQ(units(errorTable->lookup(2u)->value), u"Event not recognised.");
    }
    // The command's own list is separate from the shared table: it keeps "Unknown event." even
    // though the table's text for code 2 was replaced later.
    const std::list<ErrorInfo>& own = setNotify.info().errors;
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own.front().code, 2);
    EXPECT_EQ(units(own.front().text), u"Unknown event.");
    EXPECT_EQ(own.front().owner, &setNotify.info());
    // A code added twice to one command is listed twice.
    EXPECT_EQ(clearNotify.info().errors.size(), 2u);
}

TEST_F(DescriptionRegistry, CallbackThatAddsNothingGivesAnEmptyCommand)
{
    CommandRegistration stop(u"Stop", noParameters, u"Stop listening");
    // A null callback is allowed and gives the same empty description as a callback that adds
    // nothing.
    CommandRegistration withoutCallback(u"Start", nullptr, u"");
    for (const CommandRegistration* registration : {&stop, &withoutCallback}) {
        const CommandInfo& info = registration->info();
        EXPECT_TRUE(info.parameters.empty());
        EXPECT_TRUE(info.errors.empty());
        EXPECT_TRUE(info.replacement.IsEmpty());
        EXPECT_TRUE(info.deprecated.IsEmpty());
        EXPECT_TRUE(info.added.IsEmpty());
        EXPECT_EQ(info.excludedfromas3, 0);
        EXPECT_EQ(info.hidden, 0);
    }
    EXPECT_EQ(errorTable->count(), 0);
}

TEST_F(DescriptionRegistry, SecondRegistrationUnderTheSameKeyReplacesTheFirst)
{
    CommandRegistration earlier(u"Stop", noParameters, u"Old");
    // Both names are stored under "STOP", so the lookup must give the address of the later object.
    CommandRegistration later(u"STOP", noParameters, u"New");
    EXPECT_EQ(findRegistration(BString(u"stop")), &later);
}

}
