// The first steps of dispatch: splitting a command request into its alias, command name,
// reply name and arguments, and expanding the host's path aliases in file arguments.
#pragma once

#include "commands/command_context.h"
#include "foundation/bstring.h"

struct ParsedRequest {
    // Both as written in the request, untrimmed; dispatch normalises them before lookup.
    BString alias;
    BString command;
};

// `request` is a system string: optional white space, the alias up to the first ".", the
// command name up to the first ",", optional white space, then a field record of the reply
// name and (name, value) argument pairs. The header ends at the first zero unit; the record
// is bounded by the recorded length. Fills `into`'s replyName and arguments (keys trimmed
// and upper-cased; a later duplicate replaces the earlier value; a name without its value
// gets the empty value). A null request reads as the empty one.
ParsedRequest parseRequest(const char16_t* request, CommandRequest& into);

// `text` with a leading path alias (matched ignoring the case of A-Z, the first match in
// the path alias table's walk order) replaced by its path, with a "\" between the path
// and the rest unless one side already has it there. Unchanged when no alias matches.
BString expandPathAliases(const BString& text);
