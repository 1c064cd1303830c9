// OnLoad and OnUnload: creating and destroying the plug-in instance under an alias.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"
#include "registries/instance_ref.h"

// 0 loaded (or replaced), 1 when the instance limit is reached or no instance could be
// made. A null alias is the empty alias.
std::int32_t onLoad(const char16_t* alias);
// 0 unloaded, 1 when no instance is loaded under the alias.
std::int32_t onUnload(const char16_t* alias);

// The instance loaded under a normalised alias, with a reference of the caller's own; empty
// when none is loaded.
InstanceRef findInstance(const BString& key);

// The loaded instances' aliases as stored (trimmed, upper-cased), comma-separated, in the
// instance table's walk order: Plugin_Aliases.
BString buildAliasList();
