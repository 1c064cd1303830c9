// The handler's view of a request: arguments with registered defaults, OUT values and
// result codes, which end up in the synchronous caller's result text or, for an
// asynchronous call, on the host channel as event records.
#include "commands/command_context.h"
#include "commands/framework_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_registry.h"
#include "messaging/field_record.h"
#include "messaging/host_channel.h"
#include "messaging/host_window.h"
#include "platform/window_messages.h"
#include "tests/commands/registry_fixture.h"

namespace {

// Stores the key as given, without trimming or upper-casing it, so the tests pass keys already in
// the upper-case form that lookups use.
void addArgument(CommandRequest& request, const char16_t* key, const char16_t* value)
{
    MutexLock lock(request.arguments.mutex());
    request.arguments.setAt(BString(key), BString(value));
}

// Each parameter stands for one rule of the defaults: the fourth argument is 1 for an OUT
// parameter, the fifth is the optional value and the sixth the default. Only Milliseconds and
// Button, both IN with optional 1, have a default that getParameter returns.
std::int32_t setPeriodParameters(CommandRegistration& r)
{
    r.addParameter(u"Milliseconds", u"", 0, 0, 1, u"50", u"");
    r.addParameter(u"Threshold", u"", 0, 0, 2, u"500", u"");
    r.addParameter(u"Result", u"", 0, 1, 1, u"ignored", u"");
    r.addParameter(u"Event", u"", 0, 0, 0, u"required anyway", u"");
    r.addParameter(u"Button", u"", 0, 0, 1, u"", u"");
    return 0;
}

using GetParameter = RegistryTest;

TEST_F(GetParameter, ReadsArgumentsThenUsableDefaults)
{
    CommandRegistration setPeriod(u"SetPeriod", setPeriodParameters, u"");
    CommandContext context(nullptr);
    // The request only points to the registration, which is declared before the context and so
    // outlives it.
    context.request().registration = &setPeriod;
    addArgument(context.request(), u"GIVEN", u"7");
    addArgument(context.request(), u"EMPTY", u"");
    // Threshold is also registered, with default 500 and optional 2; the 900 given here must win.
    addArgument(context.request(), u"THRESHOLD", u"900");

    struct Case {
        const char16_t* name;
        std::optional<std::u16string> expected;  // nullopt: null is returned
    };
    const std::vector<Case> cases = {
        {u"given", u"7"},           {u"  Given\t", u"7"},     {u"empty", u""},
        {u"threshold", u"900"},     {u"milliseconds", u"50"},  // IN, optional 1: the default
        {u" MilliSeconds ", u"50"}, {u"button", u""},          // IN, optional 1, empty default: still a text
        {u"result", std::nullopt},                             // OUT: the default is ignored
        {u"event", std::nullopt},                              // required
        {u"unknown", std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts at -1, which neither outcome produces, so the checks for 0 and 1 prove that
        // getParameter wrote the flag on both paths.
        std::int32_t missing = -1;
        const char16_t* text = context.getParameter(c.name, &missing);
        const std::string label(BString(c.name).Narrow());
        if (c.expected) {
            ASSERT_NE(text, nullptr) << label;
            EXPECT_EQ(std::u16string(text), *c.expected) << label;
            EXPECT_EQ(missing, 0) << label;
        } else {
            EXPECT_EQ(text, nullptr) << label;
            EXPECT_EQ(missing, 1) << label;
        }
    }
    // The flag may be left out; comparing with a std::u16string compares the text, not the
    // pointers.
    EXPECT_EQ(context.getParameter(u"threshold"), std::u16string(u"900"));
}

TEST_F(GetParameter, OptionalOtherThanOneHasNoDefaultAlthoughTheManifestShowsOne)
{
    CommandRegistration setPeriod(u"SetPeriod", setPeriodParameters, u"");
    CommandContext context(nullptr);
    context.request().registration = &setPeriod;
    // Starts at 0, so the 1 expected below can only come from the call. Threshold's default of 500
    // stays unused because its optional value is 2.
    std::int32_t missing = 0;
    EXPECT_EQ(context.getParameter(u"threshold", &missing), nullptr);
    EXPECT_EQ(missing, 1);
}

TEST_F(GetParameter, WithoutADescriptionOnlyArgumentsAreFound)
{
    // The registration exists, but the request is never pointed at it, so the default of 50 for
    // Milliseconds is out of reach while the argument GIVEN is still found.
    CommandRegistration setPeriod(u"SetPeriod", setPeriodParameters, u"");
    CommandContext context(nullptr);
    addArgument(context.request(), u"GIVEN", u"7");
    std::int32_t missing = -1;
    EXPECT_EQ(context.getParameter(u"milliseconds", &missing), nullptr);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(std::u16string(context.getParameter(u"given", &missing)), u"7");
    EXPECT_EQ(missing, 0);
}

// A synchronous call: pairs go to the request's collector and come back as one record.
class SynchronousResults : public RegistryTest {
protected:
    // Done in the constructor's body because collector is declared after context; by then both
    // members are constructed.
    SynchronousResults() { context.request().collector = &collector; }

    std::int32_t resultSlot = 0;
    // With a result slot, reportCode stores the code there instead of posting it under the reply
    // name.
    CommandContext context{&resultSlot};
    ResultCollector collector;
};

TEST_F(SynchronousResults, SetResultDeliversToTheVariableNamedInTheArgument)
{
    addArgument(context.request(), u"RESULT", u"myVar");
    context.setResult(u"result", u"X");
    // The record is a ten-digit count of fields, then each field as its ten-digit length and its
    // text. The argument RESULT names the variable myVar, so the pair is myVar (5 units) and X (1
    // unit), two fields in all.
    EXPECT_EQ(units(collectResults(collector)), u"0000000002"
                                                u"0000000005"
                                                u"myVar"
                                                u"0000000001"
                                                u"X");
}

TEST_F(SynchronousResults, SetResultMatchesAnyLetterCaseButNoBlanks)
{
    addArgument(context.request(), u"RESULT", u"myVar");
    context.setResult(u"Result", u"1");
    context.setResult(u"RESULT", u"2");
    // The blanks are not trimmed here, unlike in getParameter, so this call finds no argument and
    // 3 is dropped. The first two calls both reach myVar, where 2 replaces 1.
    context.setResult(u" result ", u"3");
    EXPECT_EQ(units(collectResults(collector)), u"0000000002"
                                                u"0000000005"
                                                u"myVar"
                                                u"0000000001"
                                                u"2");
}

TEST_F(SynchronousResults, SetResultWithoutATargetDeliversNothing)
{
    // Three ways to have no target: no such argument, an argument with an empty text, and an empty
    // name posted directly. Each is dropped, which leaves a record with a count of zero and no
    // fields.
    addArgument(context.request(), u"EMPTY", u"");
    context.setResult(u"absent", u"X");
    context.setResult(u"empty", u"X");
    context.postValue(u"", u"X");
    EXPECT_EQ(units(collectResults(collector)), u"0000000000");
}

TEST_F(SynchronousResults, LatestValueOfEachNameComesFirst)
{
    context.postValue(u"a", u"1");
    context.postValue(u"b", u"2");
    // The second value for a replaces the first and also moves a ahead of b, since pairs come out
    // newest first: a=3, then b=2, four fields in all.
    context.postValue(u"a", u"3");
    EXPECT_EQ(units(collectResults(collector)), u"0000000004"
                                                u"0000000001"
                                                u"a"
                                                u"0000000001"
                                                u"3"
                                                u"0000000001"
                                                u"b"
                                                u"0000000001"
                                                u"2");
    // Collecting empties the collector.
    EXPECT_EQ(units(collectResults(collector)), u"0000000000");
}

TEST_F(SynchronousResults, NamesDifferingInCaseAreDifferentPairs)
{
    // Names are compared exactly, so neither value replaces the other, and A comes first because
    // it was posted last. Letter case is ignored only when setResult looks up its argument, not in
    // the variable's name.
    context.postValue(u"a", u"1");
    context.postValue(u"A", u"2");
    EXPECT_EQ(units(collectResults(collector)), u"0000000004"
                                                u"0000000001"
                                                u"A"
                                                u"0000000001"
                                                u"2"
                                                u"0000000001"
                                                u"a"
                                                u"0000000001"
                                                u"1");
}

TEST_F(SynchronousResults, EmptyCollectorGivesTenZeros) { EXPECT_EQ(units(collectResults(collector)), u"0000000000"); }

TEST_F(SynchronousResults, ReportCodeFillsTheResultSlotAndPostsNothing)
{
    // A reply name is set so that the empty collector shows the slot taking precedence, not merely
    // a missing name.
    context.request().replyName = BString(u"r1");
    context.reportCode(-5);
    EXPECT_EQ(resultSlot, -5);
    EXPECT_TRUE(collector.IsEmpty());
}

// An asynchronous call: every pair becomes an event record on the host channel, which in
// the native build hands each at once to the window standing in for the host window.
class AsynchronousResults : public RegistryTest {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        // The skip returns before the base's SetUp has run, yet GoogleTest still calls TearDown,
        // which is why TearDown does nothing on Windows.
        GTEST_SKIP() << "on Windows messages go to real windows: "
                        "the end-to-end tests under Wine check what the window receives";
#else
        RegistryTest::SetUp();
        // Kept so that TearDown can put it back: the host window is global state that outlasts the
        // test.
        previousWindow_ = hostWindowValue();
        setHostWindowValue(0x1234);
        // The receiver captures this fixture and runs during the send itself, so received_ is
        // complete as soon as the posting call returns.
        standInWindow(0x1234, [this](const std::u16string& text) { received_.push_back(text); });
#endif
    }
    void TearDown() override
    {
#ifndef _WIN32
        standInWindow(0x1234, nullptr);
        setHostWindowValue(previousWindow_);
        RegistryTest::TearDown();
#endif
    }

    // What the host window received since the last call, oldest first, each checked to be an
    // event record.
    std::vector<std::u16string> takeEvents()
    {
        std::vector<std::u16string> events;
        const std::u16string tag = units(BString(kEventTag));
        // The exchange leaves received_ empty, so a later call returns only what arrived after
        // this one.
        for (const std::u16string& text : std::exchange(received_, {})) {
            EXPECT_EQ(text.substr(0, tag.size()), tag);
            events.push_back(text.substr(tag.size()));
        }
        return events;
    }

    // The expected record without its tag, in the form takeEvents returns after cutting the tag
    // off.
    static std::u16string event(const char16_t* name, const char16_t* value)
    {
        return units(EncodeFields(BString(name), BString(value)));
    }

    // As a member, the channel exists before SetUp and outlives TearDown, so it is there for
    // everything a test posts.
    HostChannel channel;
    // No result slot: codes are posted as events under the request's reply name.
    CommandContext context{nullptr};

private:
    std::int32_t previousWindow_ = 0;
    std::vector<std::u16string> received_;
};

TEST_F(AsynchronousResults, ValuesThenTheCodeGoToTheHostWindow)
{
    context.request().replyName = BString(u"r1");
    addArgument(context.request(), u"RESULT", u"myVar");
    context.setResult(u"result", u"X");
    context.reportCode(0);
    context.reportCode(-3);
    // Events keep the order of the calls, and the codes arrive as decimal text. Both codes for r1
    // are delivered, since without a collector a later value does not replace an earlier one.
    EXPECT_EQ(takeEvents(),
              (std::vector<std::u16string>{event(u"myVar", u"X"), event(u"r1", u"0"), event(u"r1", u"-3")}));
}

TEST_F(AsynchronousResults, ReportCodeWithoutAReplyNamePostsNothing)
{
    // With neither a slot nor a reply name the code has nowhere to go, and postValue drops an
    // empty name here just as it does with a collector.
    context.reportCode(-2);
    context.postValue(u"", u"x");
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(AsynchronousResults, RaiseEventSkipsTheCollectorAndKeepsEmptyNames)
{
    ResultCollector collector;
    // The collector alone redirects postValue, even though this context has no result slot.
    context.request().collector = &collector;
    context.postValue(u"collected", u"1");
    raiseEvent(BString(u"onJoyMove"), BString(u""));
    // raiseEvent takes no context, so it cannot see the collector, and it sends an empty name that
    // postValue would drop.
    raiseEvent(BString(u""), BString(u"data"));
    EXPECT_EQ(takeEvents(), (std::vector<std::u16string>{event(u"onJoyMove", u""), event(u"", u"data")}));
    EXPECT_EQ(units(collectResults(collector)), u"0000000002"
                                                u"0000000009"
                                                u"collected"
                                                u"0000000001"
                                                u"1");
}

}
