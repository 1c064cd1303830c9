// The shared fixture of the joystick end-to-end tests; see joystick_test_host.h.
#include "tests/windows/joystick/joystick_test_host.h"

#include <algorithm>
#include <thread>

namespace joytest {

namespace {
// Leaves `function` null when the module did not load or lacks the export, so a missing control
// shows up as a null pointer that callers test before use.
template <typename Function>
void resolve(HMODULE module, const char* name, Function& function)
{
    function =
        module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Bounds the waits in ticks() and sortedTickGaps(), so a timer that never fires ends in a failed
// check instead of a hang.
constexpr DWORD kTickLimitMs = 10000;
}

VirtualJoysticks& VirtualJoysticks::get()
{
    // Built on the first call and shared by every test. The fixture's `joysticks` member calls
    // this and is declared ahead of `plugin`, so this constructor has run before the plug-in's
    // library object is made. Keep that member order.
    static VirtualJoysticks joysticks;
    return joysticks;
}

VirtualJoysticks::VirtualJoysticks() : module_(LoadLibraryW((testhost::programFolder() + L"winmm.dll").c_str()))
{
    resolve(module_, "VirtualJoystickPlug", plug_);
    resolve(module_, "VirtualJoystickUnplug", unplug_);
    resolve(module_, "VirtualJoystickGetState", getState_);
    resolve(module_, "VirtualJoystickSetState", setState_);
    resolve(module_, "VirtualJoystickPositionReads", positionReads_);
    resolve(module_, "VirtualJoystickSetAbsentDelay", setAbsentDelay_);
    resolve(module_, "VirtualJoystickAbsentReads", absentReads_);
    resolve(module_, "VirtualJoystickHoldSearches", holdSearches_);
    resolve(module_, "VirtualJoystickSearchesInside", searchesInside_);
    // available() looks at positionReads_ alone, so clearing it here makes one pointer stand for
    // all five controls that are called unchecked. The other four may be missing; their wrappers
    // test for that themselves.
    if (!plug_ || !unplug_ || !getState_ || !setState_)
        positionReads_ = nullptr;
}

void VirtualJoysticks::plug(UINT id, const JOYCAPSA& caps) const { ASSERT_TRUE(plug_(id, &caps)) << "id " << id; }

void VirtualJoysticks::setAbsentDelay(UINT milliseconds) const
{
    ASSERT_NE(setAbsentDelay_, nullptr) << "the stand-in winmm.dll cannot be made slow";
    ASSERT_TRUE(setAbsentDelay_(milliseconds)) << milliseconds << " ms";
}

long VirtualJoysticks::absentReads() const
{
    // ASSERT_ macros return without a value and cannot be used in a function that returns one, so
    // this records the failure and then answers 0 rather than calling through null.
    EXPECT_NE(absentReads_, nullptr) << "the stand-in winmm.dll does not count absent reads";
    return absentReads_ != nullptr ? absentReads_() : 0;
}

void VirtualJoysticks::holdSearches(bool hold) const
{
    ASSERT_NE(holdSearches_, nullptr) << "the stand-in winmm.dll cannot hold a search";
    holdSearches_(hold ? TRUE : FALSE);
}

long VirtualJoysticks::searchesInside() const
{
    EXPECT_NE(searchesInside_, nullptr) << "the stand-in winmm.dll does not count held searches";
    return searchesInside_ != nullptr ? searchesInside_() : 0;
}

void VirtualJoysticks::unplug(UINT id) const { EXPECT_TRUE(unplug_(id)) << "id " << id << " is not plugged"; }

void VirtualJoysticks::unplugAll() const
{
    // Results are ignored because most ids are normally empty, and unplugging an empty one is no
    // failure here.
    for (UINT id = 0; id < 16; ++id)
        unplug_(id);
}

JOYINFOEX VirtualJoysticks::state(UINT id) const
{
    JOYINFOEX state{};
    // If the id is not plugged, the test is marked failed but continues with whatever the zeroed
    // structure holds.
    EXPECT_TRUE(getState_(id, &state)) << "id " << id << " is not plugged";
    return state;
}

void VirtualJoysticks::setState(UINT id, const JOYINFOEX& state) const
{
    EXPECT_TRUE(setState_(id, &state)) << "id " << id << " is not plugged";
}

void VirtualJoysticks::edit(UINT id, const std::function<void(JOYINFOEX&)>& change) const
{
    // Reads the whole state, lets `change` alter it and writes it all back, so fields that
    // `change` leaves alone keep the values just read.
    JOYINFOEX current = state(id);
    change(current);
    setState(id, current);
}

JOYCAPSA defaultCaps()
{
    JOYCAPSA caps{};
    caps.wMid = 0x45E;
    caps.wPid = 0x28E;
    lstrcpynA(caps.szPname, "Virtual Joystick", sizeof caps.szPname);
    caps.wNumButtons = caps.wMaxButtons = 12;
    caps.wNumAxes = caps.wMaxAxes = 2;
    // The minimums stay 0 from the value initialisation, so each axis spans 0 to 65535 and its
    // centre, 65535 / 2 rounded down, is kCentre, 32767.
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = 65535;
    return caps;
}

::testing::AssertionResult startPollingForMoves(testhost::PluginLibrary& plugin, HWND window, const Text& periodMs)
{
    if (!plugin.loaded())
        return ::testing::AssertionFailure() << "Joystick.dll did not load";
    plugin.useWindow(window);
    if (const std::int32_t code = plugin.onLoad(kAlias); code != 0)
        return ::testing::AssertionFailure() << "OnLoad answered " << code;
    // Run in this order: the event and the period are set before the start, so the first pass
    // already has both.
    const struct {
        Text command;
        Arguments arguments;
    } steps[] = {{u"setNotify", {{u"event", u"onJoyMove"}, {u"result", u"moved"}}},
                 {u"setPeriod", {{u"milliseconds", periodMs}}},
                 {u"start", {}}};
    for (const auto& step : steps) {
        Text result;
        const std::int32_t code =
            plugin.dispatchSync(testhost::request(u"joy", step.command, u"", step.arguments), result);
        if (code != 0)
            return ::testing::AssertionFailure() << testhost::narrow(step.command) << " answered " << code;
    }
    return ::testing::AssertionSuccess();
}

namespace {
// From another thread, `act` may need this thread to handle messages sent to its window, so this
// one pumps instead of just blocking in join. The join must come before returning, since the
// thread uses `done` and `act` by reference.
void runFrom(bool fromWindowThread, const std::function<void()>& act)
{
    if (fromWindowThread) {
        act();
        return;
    }
    std::atomic<bool> done{false};
    std::thread other([&] {
        act();
        done.store(true);
    });
    testhost::pumpUntil([&] { return done.load(); }, 20000);
    other.join();
}
}  // namespace

void freeFrom(testhost::PluginLibrary& plugin, bool fromWindowThread)
{
    runFrom(fromWindowThread, [&] { plugin.free(); });
}

void unloadFrom(testhost::PluginLibrary& plugin, bool fromWindowThread)
{
    runFrom(fromWindowThread, [&] {
        // An EXPECT, so the library is still freed when OnUnload answers an error.
        EXPECT_EQ(plugin.onUnload(kAlias), 0);
        plugin.free();
    });
}

std::string maskText(std::uint32_t word)
{
    std::string text;
    // Lowest bit first, the reverse of the usual way to write binary: 5 gives "101" followed by 29
    // zeros.
    for (int i = 0; i < 32; ++i)
        text += ((word >> i) & 1u) != 0 ? '1' : '0';
    return text;
}

void JoystickPluginTest::SetUp()
{
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // what was loaded before touching it.
    ASSERT_TRUE(joysticks.available()) << "the stand-in winmm.dll is not beside the test program";
    ASSERT_TRUE(plugin.loaded()) << "Joystick.dll is not beside the test program";
    // Without WINEDLLOVERRIDES=winmm=n,b (scripts/wine-run sets it) the plug-in would read
    // Wine's own joysticks instead of the virtual ones.
    ASSERT_EQ(GetModuleHandleW(L"winmm.dll"), joysticks.module())
        << "the plug-in did not bind to the stand-in winmm.dll";
    // The virtual devices outlast each test, so leftovers are removed before the instance loads.
    joysticks.unplugAll();
    useHostWindow(window.handle());
    ASSERT_EQ(load(), 0);
}

void JoystickPluginTest::TearDown()
{
    // Skipped when the test has unloaded the instance itself, so OnUnload is not called twice for
    // one load.
    if (instanceLoaded_)
        unload();
    if (plugin.loaded())
        settle();
    joysticks.unplugAll();
}

std::int32_t JoystickPluginTest::sync(const Text& command, const Arguments& arguments, std::vector<Text>* fields)
{
    Text result;
    const std::int32_t code = plugin.dispatchSync(testhost::request(u"joy", command, u"", arguments), result);
    if (fields != nullptr)
        *fields = result.empty() ? std::vector<Text>{} : testhost::decodeFields(result);
    return code;
}

void JoystickPluginTest::notify(const Text& event, const Text& target, const Arguments& more)
{
    Arguments arguments{{u"event", event}, {u"result", target}};
    arguments.insert(arguments.end(), more.begin(), more.end());
    // A failure returns from notify() only; the calling test carries on.
    ASSERT_EQ(sync(u"setNotify", arguments), 0) << testhost::narrow(event);
}

std::int32_t JoystickPluginTest::load()
{
    const std::int32_t code = plugin.onLoad(kAlias);
    if (code == 0)
        instanceLoaded_ = true;
    return code;
}

std::int32_t JoystickPluginTest::unload()
{
    // Cleared before the call, so TearDown does not try again after an OnUnload that failed. The
    // flag is atomic because tests also call this from a second thread.
    instanceLoaded_ = false;
    return plugin.onUnload(kAlias);
}

void JoystickPluginTest::pumpOnce(DWORD waitMs)
{
    MSG message;
    // PeekMessageW also delivers messages that other threads have sent to this thread's windows,
    // so a sender waiting on this thread is released even when nothing is posted.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_TIMER && message.hwnd == tickWindow_) {
            ++ticks_;
            if (timingTicks_)
                tickTimes_.push_back(GetTickCount());
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Wakes early for any new message; `waitMs` is only the longest wait.
    if (waitMs != 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
}

void JoystickPluginTest::ticks(int count)
{
    const std::size_t target = ticks_ + static_cast<std::size_t>(count);
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when GetTickCount wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    while (ticks_ < target && GetTickCount() - start < kTickLimitMs)
        pumpOnce(5);
    ASSERT_GE(ticks_, target) << "the poll timer did not tick " << count << " times";
    settle();
}

std::size_t JoystickPluginTest::ticksDuring(DWORD milliseconds)
{
    const std::size_t before = ticks_;
    const DWORD start = GetTickCount();
    // Each wait is only for the time left: with 60 ms asked and 45 gone, at most 15.
    for (DWORD elapsed = 0; elapsed < milliseconds; elapsed = GetTickCount() - start)
        pumpOnce(milliseconds - elapsed);
    return ticks_ - before;
}

std::vector<DWORD> JoystickPluginTest::sortedTickGaps(int count)
{
    tickTimes_.clear();
    timingTicks_ = true;
    const DWORD start = GetTickCount();
    // Gaps need one more tick than their number: ticks at 100, 110 and 125 give the two gaps 10
    // and 15.
    while (tickTimes_.size() < static_cast<std::size_t>(count) + 1 && GetTickCount() - start < kTickLimitMs)
        pumpOnce(5);
    timingTicks_ = false;
    std::vector<DWORD> gaps;
    for (std::size_t i = 1; i < tickTimes_.size(); ++i)
        gaps.push_back(tickTimes_[i] - tickTimes_[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_EQ(gaps.size(), static_cast<std::size_t>(count)) << "the poll timer did not tick " << count + 1 << " times";
    return gaps;
}

void JoystickPluginTest::useHostWindow(HWND host)
{
    plugin.useWindow(host);
    tickWindow_ = host;
}

void JoystickPluginTest::settle()
{
    // The channel's sender may have taken a message off the queue and be waiting for this
    // thread to receive it, so "nothing pending" alone is not the end.
    for (int quietRounds = 0; quietRounds < 3;) {
        const std::size_t before = window.receivedCount();
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 20)
            pumpOnce(5);
        Text pending;
        plugin.get(L"Plugin_Messages_Pending", pending);
        // Any arrival or pending message restarts the count, so settling takes at least three
        // quiet rounds of 20 ms. There is no time limit: events must stop coming for this to
        // return.
        quietRounds = window.receivedCount() == before && pending == u"0" ? quietRounds + 1 : 0;
    }
}

Events JoystickPluginTest::takeEvents()
{
    Events events;
    for (const testhost::ReceivedMessage& message : window.received()) {
        EXPECT_EQ(message.kind, "event");
        EXPECT_EQ(message.fields.size(), 2u);
        // A message of another shape has already failed the test above; skipping it keeps the
        // indexing within bounds.
        if (message.fields.size() == 2)
            events.push_back(testhost::narrow(message.fields[0]) + " = " + testhost::narrow(message.fields[1]));
    }
    window.clear();
    return events;
}

}  // namespace joytest
