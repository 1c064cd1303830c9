// Get and Set: the registered identity, the keys computed on every read (pending counts,
// the host window, the listings) and the two keys the host sets (its window, path aliases).
#pragma once

#include <cstdint>

#include "foundation/bstring.h"

struct PropertyValue {
    BString text;
    std::int32_t status;
};

// The registered properties first, then the computed keys (Plugin_Commands_Pending,
// Plugin_Messages_Pending, Plugin_Window); any other key gives the default with status 1.
// The Get export's own keys (the listings, Plugin_Aliases) come before all of these.
PropertyValue LookupProperty(const BString& key, const BString& defaultText);

// The Set export: Plugin_Window and Plugin_Moniker give 0, any other key 1.
std::int32_t setProperty(const char16_t* key, const char16_t* value);

// The Get export's text and status for a key (the caller stores the text).
PropertyValue getProperty(const char16_t* key);

inline constexpr char16_t kMinimumHostVersion[] = u"03.01.0000";
