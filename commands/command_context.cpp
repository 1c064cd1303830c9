/*
 * Carries values between a command handler and its caller. Arguments are read from the request's
 * table, with registered defaults as a fallback; results go out as name and value pairs through
 * the event queue or, for a synchronous result code, straight into the caller's slot. Once a
 * synchronous call has gathered its pairs, they are drained into one text record.
 */
#include "commands/command_context.h"

#include <set>
#include <string>

#include "commands/command_registry.h"
#include "messaging/event_posting.h"
#include "messaging/field_record.h"
#include "messaging/host_window.h"
#include "registries/global_registries.h"

const char16_t* CommandContext::getParameter(const char16_t* name, std::int32_t* missing)
{
    const BString key = normaliseKey(BString(name));
    const char16_t* text = nullptr;
    {
        MutexLock lock(request_->arguments.mutex());
        if (const ArgumentTable::TableNode* node = request_->arguments.lookup(key))
            text = node->value.Wide();
    }
    // The default's text belongs to the registration, not to the request, so nothing is copied
    // into the argument table and a later call repeats this search.
    if (text == nullptr && request_->registration != nullptr) {
        const ParameterInfo* parameter = findParameter(request_->registration->info(), key);
        if (parameter != nullptr && parameter->direction == 0 && parameter->optional == 1)
            text = parameter->defaultValue.Wide();
    }
    if (missing != nullptr)
        *missing = text == nullptr ? 1 : 0;
    return text;
}

void CommandContext::setResult(const char16_t* name, const char16_t* value)
{
    BString key(name);
    key.MakeUpper();
    BString target;
    {
        MutexLock lock(request_->arguments.mutex());
        const ArgumentTable::TableNode* node = request_->arguments.lookup(key);
        if (node == nullptr)
            return;
        // An OUT argument's value is the name of the caller's variable: with result given as "r",
        // setting result to "5" posts the pair ("r", "5"). The name is copied so that posting
        // happens after the mutex is released.
        target = node->value;
    }
    postValue(target.Wide(), value);
}

void CommandContext::postValue(const char16_t* name, const char16_t* value)
{
    BString pairName(name);
    if (pairName.IsEmpty())
        return;
    PostEvent(hostWindow(), std::move(pairName), BString(value), request_->collector);
}

void CommandContext::reportCode(std::int32_t code)
{
    if (resultSlot_ != nullptr) {
        *resultSlot_ = code;
        return;
    }
    BString text;
    text.Format(u"%d", code);
    postValue(request_->replyName.Wide(), text.Wide());
}

BString collectResults(ResultCollector& collector)
{
    std::set<std::u16string> seen;  // names compare up to their first zero unit, as table keys do
    BString output;
    std::int32_t pairs = 0;
    while (!collector.IsEmpty()) {
        std::unique_ptr<HostMessage> item;
        {
            MutexLock lock(collector.mutex());
            item = collector.popBackLocked();
        }
        // The emptiness test above runs outside this lock, so the pop can still come back with
        // nothing. Popping from the newest end makes the first sighting of a name its latest
        // value: a=1, b=2, a=3 yields a=3, then b=2.
        if (!item || !seen.insert(std::u16string(item->eventName.Wide())).second)
            continue;
        ++pairs;
        AppendField(output, item->eventName);
        AppendField(output, item->eventData);
    }
    BString record;
    // The header counts fields, not pairs, so two pairs give "0000000004". It is built last
    // because duplicates are known only after the loop.
    record.Format(u"%010d", 2 * pairs);
    record.Append(output);
    return record;
}
