// Request dispatch: the one body behind the Dispatch and DispatchSync exports.
#pragma once

#include <cstdint>

#include "platform/sys_string.h"

// A call is synchronous exactly when `resultText` is given: it waits for the handler and
// stores the collected field record there (freeing what the location held). Returns 0, or
// -6 when no worker thread could be created. Refusals (-2, -3, -5) go through the
// request's reportCode: into `resultSlot` when given, else posted under the reply name.
std::int32_t dispatchRequest(const char16_t* request, std::int32_t* resultSlot, SysString* resultText);

// The exports' bodies.
std::int32_t dispatchAsync(const char16_t* request);
// A null `resultText` is still a synchronous call; its results are dropped.
std::int32_t dispatchSync(const char16_t* request, SysString* resultText);
