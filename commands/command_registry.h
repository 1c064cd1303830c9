// The command registry: each command is declared by two static objects that run while the
// library loads, a description (name, text, parameters, error codes) and a handler.
#pragma once

#include <cstdint>
#include <list>

#include "foundation/bstring.h"
#include "registries/command_handler.h"

struct CommandInfo;

struct ParameterInfo {
    const CommandInfo* owner = nullptr;
    BString name;  // first character lower-cased
    BString description;
    std::int32_t filespec = 0;   // nonzero: path aliases are expanded in the argument
    std::int32_t direction = 0;  // 0 IN, 1 OUT
    std::int32_t optional = 0;   // exactly 1 with IN: an omitted argument reads as the default
    BString defaultValue;
    BString values;  // descriptive only
};

struct ErrorInfo {
    const CommandInfo* owner = nullptr;
    std::int32_t code = 0;
    BString text;
};

struct CommandInfo {
    BString name;  // first character lower-cased
    BString description;
    BString replacement;
    BString deprecated;
    BString added;
    std::int32_t excludedfromas3 = 0;
    std::int32_t hidden = 0;
    std::list<ParameterInfo> parameters;
    std::list<ErrorInfo> errors;
};

class CommandRegistration;
using ParameterCallback = std::int32_t (*)(CommandRegistration& registration);

// A command's description. Constructing it registers the command; it holds a reference on
// the global registries until it is destroyed at unload.
class CommandRegistration {
public:
    CommandRegistration(const char16_t* name, ParameterCallback parameters, const char16_t* description);
    ~CommandRegistration();
    CommandRegistration(const CommandRegistration&) = delete;
    CommandRegistration& operator=(const CommandRegistration&) = delete;

    // Both return the command's new count of parameters or errors.
    std::int32_t addParameter(const char16_t* name, const char16_t* description, std::int32_t filespec,
                              std::int32_t direction, std::int32_t optional, const char16_t* defaultValue,
                              const char16_t* values);
    std::int32_t addError(std::int32_t code, const char16_t* text);

    const CommandInfo& info() const { return info_; }
    CommandInfo& info() { return info_; }

private:
    void registerCommand(const char16_t* name, ParameterCallback parameters, const char16_t* description);

    CommandInfo info_;
};

// Binds a command name to its handler; holds a registries reference while loaded.
class HandlerRegistration {
public:
    HandlerRegistration(const char16_t* name, HandlerFunction handler, std::int32_t asyncOnly);
    ~HandlerRegistration();
    HandlerRegistration(const HandlerRegistration&) = delete;
    HandlerRegistration& operator=(const HandlerRegistration&) = delete;

private:
    void registerHandler(const char16_t* name, HandlerFunction handler, std::int32_t asyncOnly);
};

// The display form of a registered name: its first character lower-cased (A-Z only).
BString displayName(const BString& name);

// Lookups by a name as the caller wrote it (normalised here). Each takes one table's
// mutex for the lookup and the copy only.
bool findHandler(const BString& name, CommandHandler& handler);
CommandRegistration* findRegistration(const BString& name);
// The first parameter whose name equals `name` ignoring the case of A-Z; null if none.
const ParameterInfo* findParameter(const CommandInfo& command, const BString& name);
