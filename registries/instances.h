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

// Tells every loaded instance that the host has set its window (hostWindowChanged).
void notifyHostWindowChanged();
// At unload: every instance still loaded is retired (retireInstance), so that nothing it
// runs on its own queues messages any more; it stays loaded until the registries go. What it
// queued before is still delivered. Does nothing at process exit.
void retireLoadedInstances();

// The instance loaded under a normalised alias, with a reference of the caller's own; empty
// when none is loaded.
InstanceRef findInstance(const BString& key);

// The loaded instances' aliases as stored (trimmed, upper-cased), comma-separated, in the
// instance table's walk order: Plugin_Aliases.
BString buildAliasList();
