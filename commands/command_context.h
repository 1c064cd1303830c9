// The handler's view of one request: its arguments (with registered defaults), delivery
// of OUT values and of the result code. Values leave as (name, value) pairs through
// PostEvent: into the call's ResultCollector while a synchronous call runs, else to the
// host window.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/bstring.h"
#include "foundation/keyed_table.h"
#include "messaging/message_queue.h"
#include "platform/window_handle.h"

class CommandRegistration;

// The per-call event buffer of a synchronous request.
class ResultCollector : public MessageQueue {};

// Argument name (trimmed, upper-cased) to its value.
using ArgumentTable = KeyedTable<BString, BString>;

struct CommandRequest {
    ArgumentTable arguments;
    // Where the result code of an asynchronous call is posted; may be empty.
    BString replyName;
    CommandRegistration* registration = nullptr;
    ResultCollector* collector = nullptr;
};

class CommandContext {
public:
    // `resultSlot` belongs to a synchronous caller; null for an asynchronous call.
    explicit CommandContext(std::int32_t* resultSlot)
        : request_(std::make_unique<CommandRequest>()), resultSlot_(resultSlot)
    {
    }

    CommandRequest& request() { return *request_; }
    std::int32_t* resultSlot() const { return resultSlot_; }

    // The argument's text (valid while the request lives), its registered default when it
    // was omitted and the parameter is an IN parameter with `optional` exactly 1, else null.
    // `missing`, when given, is set to 1 exactly when null is returned.
    const char16_t* getParameter(const char16_t* name, std::int32_t* missing = nullptr);
    // Delivers `value` to the variable the caller named in the OUT argument `name`.
    void setResult(const char16_t* name, const char16_t* value);
    // Posts (name, value) for this request; an empty name posts nothing.
    void postValue(const char16_t* name, const char16_t* value);
    // Into the synchronous caller's slot, or posted as "%d" under the reply name.
    void reportCode(std::int32_t code);

private:
    std::unique_ptr<CommandRequest> request_;
    std::int32_t* resultSlot_;
};

// The collected pairs as one field record, newest first, each name once with its most
// recent value; empties the collector.
BString collectResults(ResultCollector& collector);
