// The fixtures of the plug-in instance's tests: fresh registries, a host window, a scripted
// device with scripted gamepads beside it, a recording timer and the instance on them, with
// its command handlers run as a worker thread runs them; and, natively, a host channel whose
// window records what a poll pass posts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "joystick/gamepad_device.h"
#include "joystick/plugin_instance.h"
#include "messaging/field_record.h"
#include "messaging/host_channel.h"
#include "messaging/host_window.h"
#include "platform/window_messages.h"
#include "registries/global_registries.h"
#include "tests/commands/registry_fixture.h"
#include "tests/joystick/bstring_text.h"
#include "tests/joystick/fake_joystick_device.h"
#include "tests/joystick/fake_pad_slots.h"
#include "tests/joystick/fake_poll_clock.h"
#include "tests/joystick/fake_poll_timer.h"
#include "tests/support/wait_until.h"

inline JoystickReading reading(std::uint32_t x, std::uint32_t pov = kPovCentred, std::uint32_t buttons = 0)
{
    JoystickReading r;
    r.x = x;
    r.pov = pov;
    r.buttons = buttons;
    return r;
}

// A mask text from its leading characters (button 0 first), padded to 32 with zeros.
inline std::string mask(const std::string& leading) { return leading + std::string(32 - leading.size(), '0'); }

// Registries, a host window, a scripted device with scripted gamepads beside it (none plugged
// unless a test plugs one), a recording timer and the instance on them.
class PluginInstanceTest : public RegistryTest {
protected:
    using Command = std::int32_t (PluginInstance::*)(CommandContext&);
    using Arguments = std::vector<std::pair<std::u16string, std::u16string>>;

    // A setting's argument and the value it must come to: unusable values fall back to the
    // default, not to the value set before.
    struct FallbackCase {
        const char* label;
        std::optional<std::u16string> argument;  // nullopt: the argument is left out
        std::int32_t expected;
    };

    static constexpr std::int32_t kWindow = 0x1234;

    void SetUp() override
    {
        RegistryTest::SetUp();
        previousWindow_ = hostWindowValue();
        setHostWindowValue(kWindow);
    }
    void TearDown() override
    {
        setHostWindowValue(previousWindow_);
        RegistryTest::TearDown();
    }

    // Runs a command handler as a worker thread would, with the arguments keyed the way
    // dispatch keys them.
    static std::int32_t run(PluginInstance& target, Command command, const Arguments& arguments = {})
    {
        CommandContext context(nullptr);
        {
            ArgumentTable& table = context.request().arguments;
            MutexLock lock(table.mutex());
            for (const auto& [name, value] : arguments)
                table.setAt(normaliseKey(BString(name.c_str())), BString(value.c_str()));
        }
        return (target.*command)(context);
    }
    std::int32_t run(Command command, const Arguments& arguments = {}) { return run(*instance, command, arguments); }

    FakeJoystickDevice device;
    FakePadSlots pads;
    GamepadJoystickDevice gamepads{device, pads};
    FakePollTimer timer;
    FakePollClock clock;
    std::unique_ptr<PluginInstance> instance = std::make_unique<PluginInstance>(gamepads, timer, clock);

private:
    std::int32_t previousWindow_ = 0;
};

// Events leave through the host channel, which natively hands each at once to the window
// standing in for the host window.
class PluginInstancePollTest : public PluginInstanceTest {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "on Windows messages go to real windows: "
                        "joystick_wine_tests check what the host window receives";
#else
        PluginInstanceTest::SetUp();
        standInWindow(kWindow, [this](const std::u16string& text) { received_.push_back(text); });
        channel_.emplace();
#endif
    }
    void TearDown() override
    {
#ifndef _WIN32
        channel_.reset();
        standInWindow(kWindow, nullptr);
        PluginInstanceTest::TearDown();
#endif
    }

    void notify(const char16_t* event, const char16_t* target, const Arguments& more = {})
    {
        Arguments arguments{{u"event", event}, {u"result", target}};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ASSERT_EQ(run(&PluginInstance::setNotify, arguments), 0);
    }

    // One timer tick, then what the host window received, each as "target = payload" after
    // checking that it is an event record of exactly those two fields.
    std::vector<std::string> tick()
    {
        pollActiveInstance();
        // The pass the tick asked for counts as pending until it has handed its events over.
        if (!testsupport::waitUntil([] { return PendingCount() == 0; })) {
            ADD_FAILURE() << "the tick's pass did not finish in 10 s";
            return {};
        }
        std::vector<std::string> events;
        const std::string tag = kEventTag;
        for (const std::u16string& received : std::exchange(received_, {})) {
            const BString message(received.data(), static_cast<int>(received.size()));
            const std::string whole = text(message);
            EXPECT_EQ(whole.substr(0, tag.size()), tag);
            FieldList fields;
            DecodeFields(message.Wide(), static_cast<int>(tag.size()), fields);
            EXPECT_EQ(fields.Count(), 2) << whole;
            const BString name = fields.PopFront();
            const BString payload = fields.PopFront();
            EXPECT_EQ(text(EncodeFields(name, payload)), whole.substr(tag.size()));
            events.push_back(text(name) + " = " + text(payload));
        }
        return events;
    }

    using Events = std::vector<std::string>;

    // Starts the poll. Start reads every id once, to learn which answer, taking each script's
    // first entry; the scripts start again, so that each lists what the passes read in turn.
    std::int32_t startPoll()
    {
        const std::int32_t code = run(&PluginInstance::start);
        if (code == 0)
            device.rewindScripts();
        return code;
    }

    // Waits, boundedly, until the ids of `ids` have been read in this order since read number
    // `mark`. The prober reads the ids that do not answer once a second, in ascending order,
    // and takes one that answers in before it reads the next: so once it has read a higher
    // id, the next pass reads one it found.
    bool readInTurn(std::size_t mark, const std::vector<int>& ids)
    {
        return testsupport::waitUntil([&] {
            std::size_t found = 0;
            for (int id : device.readsSince(mark))
                found += found < ids.size() && id == ids[found] ? 1 : 0;
            return found == ids.size();
        });
    }

private:
    std::vector<std::u16string> received_;
    std::optional<HostChannel> channel_;
};
