/*
 * Answers the host's reads and writes of string keys. A read first tries the listing keys, whose
 * text is built anew on each call, then the registered properties, then numbers taken from live
 * worker, message and window state. A write never touches the property table: it either replaces
 * the host window or fills the path alias table.
 */
#include "boundary/properties.h"

#include "commands/listings.h"
#include "messaging/field_record.h"
#include "messaging/host_channel.h"
#include "messaging/host_window.h"
#include "registries/global_registries.h"
#include "registries/instances.h"
#include "registries/thread_registry.h"

namespace {
// The number doubles as the status, so three pending messages give the text "3" with status 3, and
// a count of zero gives "0" with status 0.
PropertyValue numberProperty(std::int32_t number)
{
    BString text;
    text.Format(u"%d", number);
    return {text, number};
}
}

PropertyValue LookupProperty(const BString& key, const BString& defaultText)
{
    BString upper(key);
    upper.MakeUpper();
    {
        // A registered property hides a computed key of the same name. The lock ends with this
        // block, so the counts below take their own locks without this one held.
        MutexLock lock(propertyTable->mutex());
        if (TextTable::TableNode* node = propertyTable->lookup(upper))
            return {node->value, 0};
    }
    if (key.CompareNoCase(u"Plugin_Commands_Pending") == 0)
        return numberProperty(runningWorkerCount());
    if (key.CompareNoCase(u"Plugin_Messages_Pending") == 0)
        return numberProperty(PendingCount());
    if (key.CompareNoCase(u"Plugin_Window") == 0)
        return numberProperty(hostWindowValue());
    return {defaultText, 1};
}

std::int32_t setProperty(const char16_t* key, const char16_t* value)
{
    const BString name(key);
    const BString text(value);
    if (name.CompareNoCase(u"Plugin_Window") == 0) {
        setHostWindowValue(static_cast<std::int32_t>(parseLong(text)));
        // Comes after the store, so code woken by it that reads the window value finds the new
        // one.
        notifyHostWindowChanged();
        return 0;
    }
    if (name.CompareNoCase(u"Plugin_Moniker") != 0)
        return 1;

    FieldList fields;
    DecodeFields(text.Wide(), 0, fields);
    while (!fields.IsEmpty()) {
        BString alias = fields.PopFront();
        BString path = fields.PopFront();
        // Tested only after both pops, so an empty alias drops its path too and the pairs stay
        // aligned: a, p1, (empty), p2, b, p3 stores just a and b.
        if (alias.IsEmpty())
            continue;
        MutexLock lock(pathAliasTable->mutex());
        pathAliasTable->setAt(alias, path);
    }
    return 0;
}

PropertyValue getProperty(const char16_t* key)
{
    const BString name(key);
    if (name.CompareNoCase(u"Plugin_Commands") == 0)
        return {buildCommandList(), 0};
    if (name.CompareNoCase(u"Plugin_Manifest") == 0)
        return {buildManifest(LookupProperty(BString(u"Plugin_Name"), BString()).text), 0};
    if (name.CompareNoCase(u"Plugin_Aliases") == 0)
        return {buildAliasList(), 0};
    if (name.CompareNoCase(u"Min_Vantoro_Ver") == 0)
        return {BString(kMinimumHostVersion), 0};
    return LookupProperty(name, BString());
}
