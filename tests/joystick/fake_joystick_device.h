// A scripted stand-in for the winmm backend: per joystick id, a list of readings handed out
// one per read, and the capabilities the report lists; and, for an id made to read as paired
// with a gamepad, its triggers. Records which ids were read. Reads
// come from the poll's threads: they are serialised, and the record is for the test to
// inspect once readCount says the reads it waits for are done.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "joystick/joystick_device.h"

class FakeJoystickDevice : public JoystickDevice {
public:
    using Script = std::vector<std::optional<JoystickReading>>;

    // Each position read of `id` takes the next entry; the last entry then repeats.
    // An empty optional is a failed read, as is an id without a script.
    void script(int id, Script readings)
    {
        scripts_[id] = std::move(readings);
        next_[id] = 0;
    }
    // An id that answers every read with `reading` and reports `caps`.
    void attach(int id, const JoystickCapabilities& caps, const JoystickReading& reading = {})
    {
        script(id, {reading});
        capabilities_[id] = caps;
    }
    // Capabilities without a position: the id does not answer position reads.
    void setCapabilitiesOnly(int id, const JoystickCapabilities& caps) { capabilities_[id] = caps; }
    // The next `count` position reads of `id` fail, as a driver's do now and then, and leave
    // its script where it is.
    void failNextReads(int id, int count)
    {
        std::lock_guard<std::mutex> hold(readMutex_);
        failing_[id] = count;
    }

    // From now on `id` reads as paired with a gamepad whose triggers read `triggers`; nullopt
    // unpairs it.
    void setTriggers(int id, std::optional<TriggerReading> triggers)
    {
        std::lock_guard<std::mutex> hold(readMutex_);
        if (triggers)
            triggers_[id] = *triggers;
        else
            triggers_.erase(id);
    }

    // Each script starts again from its first entry.
    void rewindScripts()
    {
        std::lock_guard<std::mutex> hold(readMutex_);
        for (auto& [id, next] : next_)
            next = 0;
    }
    // Reads so far; safe while the poll runs.
    std::size_t readCount()
    {
        std::lock_guard<std::mutex> hold(readMutex_);
        return positionReads.size();
    }
    // The ids read from read number `mark` on; safe while the poll runs.
    std::vector<int> readsSince(std::size_t mark)
    {
        std::lock_guard<std::mutex> hold(readMutex_);
        std::vector<int> reads;
        for (std::size_t index = mark; index < positionReads.size(); ++index)
            reads.push_back(positionReads[index]);
        return reads;
    }

    int count = 16;
    std::vector<int> positionReads;
    // Runs inside every position read, before it answers.
    std::function<void(int id)> onRead;
    // Runs as every position read begins, before the reads are serialised: a read held here
    // holds up no other, as a driver stalled in one caller's read while the others go on.
    // Set it while no read runs.
    std::function<void(int id)> beforeRead;

    int deviceCount() override { return count; }

    bool readPosition(int id, JoystickReading& out) override
    {
        if (beforeRead)
            beforeRead(id);
        std::lock_guard<std::mutex> hold(readMutex_);
        positionReads.push_back(id);
        if (onRead)
            onRead(id);
        if (int& failing = failing_[id]; failing > 0) {
            --failing;
            return false;
        }
        auto found = scripts_.find(id);
        if (found == scripts_.end() || found->second.empty())
            return false;
        std::size_t& next = next_[id];
        const std::optional<JoystickReading>& entry = found->second[next];
        if (next + 1 < found->second.size())
            ++next;
        if (!entry)
            return false;
        out = *entry;
        return true;
    }

    bool readTriggers(int id, TriggerReading& out) override
    {
        std::lock_guard<std::mutex> hold(readMutex_);
        auto found = triggers_.find(id);
        if (found == triggers_.end())
            return false;
        out = found->second;
        return true;
    }

    bool readCapabilities(int id, JoystickCapabilities& out) override
    {
        auto found = capabilities_.find(id);
        if (found == capabilities_.end())
            return false;
        out = found->second;
        return true;
    }

private:
    std::mutex readMutex_;
    std::map<int, Script> scripts_;
    std::map<int, std::size_t> next_;
    std::map<int, int> failing_;
    std::map<int, JoystickCapabilities> capabilities_;
    std::map<int, TriggerReading> triggers_;
};
