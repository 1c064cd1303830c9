// The order in which the plug-in walks its keyed tables, as the host observes it in the
// command list, the manifest and path-alias matching: 17 buckets in ascending order, each
// bucket from its most recently inserted key, a text key's bucket being its hash
// (h = h * 33 + unit, modulo 2^32, over the units before the first zero) modulo 17.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/windows/plugin_host.h"

namespace dispatchtest {

std::uint32_t textKeyBucket(const testhost::Text& key);

// `keys`, distinct and in the order they were inserted, in the order a walk meets them.
std::vector<testhost::Text> walkOrder(const std::vector<testhost::Text>& keys);

}  // namespace dispatchtest
