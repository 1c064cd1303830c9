// Lifetime of the global registries: one reference per static registration.
#include "registries/global_registries.h"

#include <optional>

#include "platform/process_exit.h"
#include "registries/instance_hooks.h"

InstanceTable* instanceTable = nullptr;
HandlerTable* handlerTable = nullptr;
DescriptionTable* descriptionTable = nullptr;
TextTable* propertyTable = nullptr;
TextTable* defaultsTable = nullptr;
ErrorTable* errorTable = nullptr;
TextTable* pathAliasTable = nullptr;

namespace {
std::int32_t registryReferences = 0;

// Instances still loaded at teardown are destroyed outside the table's mutex. Workers keep
// the library loaded, so by now the table holds the only references.
void destroyInstanceTable()
{
    while (std::optional<InstanceRef> instance = instanceTable->takeFirst())
        instance->reset();
    delete instanceTable;
    instanceTable = nullptr;
}

template <typename Table>
void destroyTable(Table*& table)
{
    delete table;
    table = nullptr;
}
}

void acquireRegistries()
{
    if (registryReferences != 0) {
        ++registryReferences;
        return;
    }
    instanceTable = new InstanceTable();
    handlerTable = new HandlerTable();
    descriptionTable = new DescriptionTable();
    propertyTable = new TextTable();
    defaultsTable = new TextTable();
    errorTable = new ErrorTable();
    pathAliasTable = new TextTable();
    registryReferences = 1;
}

void releaseRegistries()
{
    if (registryReferences-- != 1)
        return;
    if (processIsExiting()) {
        // Every other thread was ended wherever it was, perhaps holding a table's lock or
        // the heap's: touch nothing and leave it all to the process's end.
        instanceTable = nullptr;
        handlerTable = nullptr;
        descriptionTable = nullptr;
        propertyTable = nullptr;
        defaultsTable = nullptr;
        errorTable = nullptr;
        pathAliasTable = nullptr;
        return;
    }
    destroyInstanceTable();
    destroyTable(descriptionTable);
    destroyTable(handlerTable);
    destroyTable(propertyTable);
    destroyTable(defaultsTable);
    destroyTable(errorTable);
    destroyTable(pathAliasTable);
}

BString normaliseKey(const BString& text)
{
    BString key(text);
    key.Trim();
    key.MakeUpper();
    return key;
}
