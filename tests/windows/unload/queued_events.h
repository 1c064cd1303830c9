// The numbered events that the unload tests queue before they free the library: each raised
// as "queued" with "CYCLE.EVENT" as its data, so that what reaches the window can be told
// apart by cycle and checked for order.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/windows/plugin_host.h"

namespace testhost {

inline Text queuedEventData(int cycle, int event) { return widen(std::to_string(cycle) + "." + std::to_string(event)); }

// The event numbers of `cycle`'s queued events among `messages`, in the order they arrived.
inline std::vector<int> queuedArrivals(const std::vector<ReceivedMessage>& messages, int cycle)
{
    const std::string prefix = std::to_string(cycle) + ".";
    std::vector<int> numbers;
    for (const ReceivedMessage& message : messages) {
        if (message.fields.size() != 2 || message.fields[0] != u"queued")
            continue;
        const std::string data = narrow(message.fields[1]);
        if (data.compare(0, prefix.size(), prefix) == 0)
            numbers.push_back(std::stoi(data.substr(prefix.size())));
    }
    return numbers;
}

// Each number once, in ascending order: nothing arrived twice or out of order.
inline bool inOrderOnceEach(const std::vector<int>& numbers)
{
    return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<int>()) == numbers.end();
}

}  // namespace testhost
