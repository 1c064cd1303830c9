// Lifetime of the global registries: one reference per static registration.
#include "boundary/global_registries.h"

#include "boundary/instance_hooks.h"

InstanceTable* instanceTable = nullptr;
HandlerTable* handlerTable = nullptr;
DescriptionTable* descriptionTable = nullptr;
TextTable* propertyTable = nullptr;
TextTable* defaultsTable = nullptr;
ErrorTable* errorTable = nullptr;
TextTable* pathAliasTable = nullptr;

namespace {
std::int32_t registryReferences = 0;

// Instances still loaded at teardown are destroyed outside the table's mutex. Their
// references are dropped here too; a reference still held elsewhere belongs to a worker
// that the detach has already terminated, which will never release it.
void destroyInstanceTable()
{
    for (;;) {
        InstanceRef instance;
        {
            TableLock lock(instanceTable->mutex());
            InstanceTable::Position position = instanceTable->startPosition();
            InstanceTable::TableNode* node = instanceTable->getNext(position);
            if (node == nullptr)
                break;
            instance = std::move(node->value);
            instanceTable->removeKey(BString(node->key));
        }
        instance.destroyNow();
    }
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
