/*
 * Fills and searches the tables that map command names to handlers and descriptions. Registration
 * objects do the filling as they are constructed, and each holds one reference on the shared
 * tables until it is destroyed, so the tables exist from the first registration to the last.
 * Lookups normalise the name, then search under the table's mutex. A handler record is handed out
 * as a copy, a description as a pointer to the registration itself.
 */
#include "commands/command_registry.h"

#include "registries/global_registries.h"

// Lowers just the first letter, and only for A to Z: "Echo" becomes "echo", "URL" becomes "uRL",
// and a name starting with a blank is unchanged.
BString displayName(const BString& name)
{
    BString display(name);
    const char16_t first = display.GetAt(0);
    if (first >= u'A' && first <= u'Z')
        display.SetAt(0, static_cast<char16_t>(first - u'A' + u'a'));
    return display;
}

CommandRegistration::CommandRegistration(const char16_t* name, ParameterCallback parameters,
                                         const char16_t* description)
{
    registerCommand(name, parameters, description);
}

CommandRegistration::~CommandRegistration()
{
    info_.parameters.clear();
    info_.errors.clear();
    releaseRegistries();
}

void CommandRegistration::registerCommand(const char16_t* name, ParameterCallback parameters,
                                          const char16_t* description)
{
    // Must come first: the table pointers are null until some registration acquires them, and the
    // parameter callback may already need the error table through addError.
    acquireRegistries();
    const BString given(name);
    info_.name = displayName(given);
    info_.description = BString(description);
    // Runs before the entry is put in the table, so a lookup cannot find a description whose
    // parameters are still being added. No table lock is held during the call.
    if (parameters != nullptr)
        (void)parameters(*this);

    // Upper-cased but not trimmed: a name registered with blanks around it is never found
    // by the trimmed lookups, exactly like any other key that differs.
    BString key(given);
    key.MakeUpper();
    MutexLock lock(descriptionTable->mutex());
    // The table keeps the address, not a copy, so this object must stay where it is for as long as
    // lookups can run.
    descriptionTable->setAt(key, this);
}

std::int32_t CommandRegistration::addParameter(const char16_t* name, const char16_t* description, std::int32_t filespec,
                                               std::int32_t direction, std::int32_t optional,
                                               const char16_t* defaultValue, const char16_t* values)
{
    ParameterInfo parameter;
    // Points into this registration, another reason it must not be moved or copied elsewhere.
    parameter.owner = &info_;
    parameter.name = displayName(BString(name));
    parameter.description = BString(description);
    parameter.filespec = filespec;
    parameter.direction = direction;
    parameter.optional = optional;
    parameter.defaultValue = BString(defaultValue);
    parameter.values = BString(values);
    info_.parameters.push_back(std::move(parameter));
    // The new size serves as a position counted from 1: the first parameter added returns 1.
    return static_cast<std::int32_t>(info_.parameters.size());
}

std::int32_t CommandRegistration::addError(std::int32_t code, const char16_t* text)
{
    {
        MutexLock lock(errorTable->mutex());
        // Keys are unsigned, so code -1 is stored under 4294967295 and a search has to convert the
        // same way. This table is shared by every command, while the list below belongs to this
        // one.
        errorTable->setAt(static_cast<std::uint32_t>(code), BString(text));
    }
    info_.errors.push_back(ErrorInfo{&info_, code, BString(text)});
    return static_cast<std::int32_t>(info_.errors.size());
}

HandlerRegistration::HandlerRegistration(const char16_t* name, HandlerFunction handler, std::int32_t asyncOnly)
{
    registerHandler(name, handler, asyncOnly);
}

HandlerRegistration::~HandlerRegistration() { releaseRegistries(); }

void HandlerRegistration::registerHandler(const char16_t* name, HandlerFunction handler, std::int32_t asyncOnly)
{
    acquireRegistries();
    const BString given(name);
    CommandHandler record;
    record.name = displayName(given);
    record.handler = handler;
    record.asyncOnly = asyncOnly;
    // Trimmed as well as upper-cased, so " Echo " is stored under "ECHO", although the record's
    // name keeps its blanks.
    const BString key = normaliseKey(given);
    MutexLock lock(handlerTable->mutex());
    handlerTable->setAt(key, std::move(record));
}

bool findHandler(const BString& name, CommandHandler& handler)
{
    const BString key = normaliseKey(name);
    MutexLock lock(handlerTable->mutex());
    const HandlerTable::TableNode* node = handlerTable->lookup(key);
    if (node == nullptr)
        return false;
    // Copied while the lock is held, so the caller can use the record after later table changes.
    // On a miss the caller's record is left untouched.
    handler = node->value;
    return true;
}

CommandRegistration* findRegistration(const BString& name)
{
    const BString key = normaliseKey(name);
    MutexLock lock(descriptionTable->mutex());
    const DescriptionTable::TableNode* node = descriptionTable->lookup(key);
    return node != nullptr ? node->value : nullptr;
}

const ParameterInfo* findParameter(const CommandInfo& command, const BString& name)
{
    // Case is ignored, so the upper-cased key from getParameter, such as "TEXT", matches the
    // stored "text". The first match wins, and the returned pointer goes stale if another
    // parameter is added.
    for (const ParameterInfo& parameter : command.parameters)
        if (parameter.name.CompareNoCase(name) == 0)
            return &parameter;
    return nullptr;
}
