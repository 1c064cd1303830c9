// The seven process-wide tables every other layer registers into or looks up in, created
// by the first static registration of the library and destroyed by the last one.
// Outside that lifetime every pointer here is null.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"
#include "foundation/keyed_table.h"
#include "registries/command_handler.h"
#include "registries/instance_ref.h"

class CommandRegistration;

// Alias (normalised) to the loaded instance, holding one reference on it.
using InstanceTable = KeyedTable<BString, InstanceRef>;
// Command name (normalised) to its handler record.
using HandlerTable = KeyedTable<BString, CommandHandler>;
// Command name (upper-cased, not trimmed) to its description; not owned.
using DescriptionTable = KeyedTable<BString, CommandRegistration*>;
// Property, defaults and path alias tables: text to an owned text.
using TextTable = KeyedTable<BString, BString>;
// Error code to its text.
using ErrorTable = KeyedTable<std::uint32_t, BString>;

extern InstanceTable* instanceTable;
extern HandlerTable* handlerTable;
extern DescriptionTable* descriptionTable;
extern TextTable* propertyTable;
extern TextTable* defaultsTable;
extern ErrorTable* errorTable;
extern TextTable* pathAliasTable;

// Called by every static registration before it inserts anything; the first creates the
// tables. Only the loader calls these (static construction and teardown), so the count
// needs no lock.
void acquireRegistries();
// The last release destroys the tables and every instance still loaded.
void releaseRegistries();

// Trim, then upper-case the ASCII letters: the key of aliases, command and argument names.
BString normaliseKey(const BString& text);
