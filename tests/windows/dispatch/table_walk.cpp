// A model of the keyed tables' walk, used as the oracle for the orders the host observes.
#include "tests/windows/dispatch/table_walk.h"

#include <algorithm>

namespace dispatchtest {

std::uint32_t textKeyBucket(const testhost::Text& key)
{
    std::uint32_t hash = 0;
    for (char16_t unit : key) {
        if (unit == 0)
            break;
        hash = hash * 33u + unit;
    }
    return hash % 17u;
}

std::vector<testhost::Text> walkOrder(const std::vector<testhost::Text>& keys)
{
    // Newest first within a bucket: start from the reverse insertion order and keep it
    // among equal buckets.
    std::vector<testhost::Text> order(keys.rbegin(), keys.rend());
    std::stable_sort(order.begin(), order.end(), [](const testhost::Text& a, const testhost::Text& b) {
        return textKeyBucket(a) < textKeyBucket(b);
    });
    return order;
}

}  // namespace dispatchtest
