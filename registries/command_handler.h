// The handler record: what dispatch needs to run a command.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"

class PluginInstance;
class CommandContext;

// Runs one request on its worker thread; returns 0 or one of the command's own codes.
using HandlerFunction = std::int32_t (*)(PluginInstance* instance, CommandContext& context);

struct CommandHandler {
    // The registered name with its first character lower-cased, not trimmed.
    BString name;
    HandlerFunction handler = nullptr;
    // Nonzero: a synchronous call is refused with -5.
    std::int32_t asyncOnly = 0;
};
