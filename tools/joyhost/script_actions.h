// The table of a script command's actions (`joy`, `pad`): each row says how its words are
// counted and which member function runs it; help and the checks of a line's words come from
// the table, so an action is added as a row and its function.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

#include "tools/joyhost/script_words.h"

// The words after the command: the first is the action, the second (when `takesId`) the id
// of what it drives; the counts are of the words after those (a line with fewer or more is
// refused with `wrongWords`). `run` gets the whole line's words and the id read from them,
// and returns why it refused them, or nothing when it ran.
template <typename Owner>
struct ScriptAction {
    const char* name;
    const char* arguments;  // a '\n' continues it on the next line, under itself
    const char* help;       // likewise
    bool takesId;
    std::size_t fewestWords;
    std::size_t mostWords;
    const char* wrongWords;
    std::string (Owner::*run)(UINT id, const std::vector<std::string>& words);
};

// Runs the line `COMMAND ACTION ...` with the row of `actions` it names, its id read as
// `idName` from 0 to `lastId`; why it was refused, or nothing when it ran.
template <typename Owner>
std::string runScriptAction(Owner& owner, const std::vector<ScriptAction<Owner>>& actions,
                            const std::vector<std::string>& words, const char* idName, long long lastId)
{
    const std::string& name = words[1];
    for (const ScriptAction<Owner>& action : actions) {
        if (name != action.name)
            continue;
        UINT id = 0;
        if (action.takesId) {
            if (std::string refused = readNumber(idName, words[2], 0, lastId, id); !refused.empty())
                return refused;
        }
        const std::size_t given = words.size() - (action.takesId ? 3 : 2);
        if (given < action.fewestWords || given > action.mostWords)
            return action.wrongWords;
        return (owner.*action.run)(id, words);
    }
    return "unknown " + words[0] + " action \"" + name + "\" (help lists them)";
}
