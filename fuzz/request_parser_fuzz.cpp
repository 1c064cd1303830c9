// Fuzz target for parseRequest and expandPathAliases: every command request comes from the
// host's script bridge as it is, so no request may make the parser read outside it, and
// what it extracts must survive being written back as a request and parsed again.
//
// Input: UTF-16LE units (an odd last byte is dropped), taken as one system string of exactly
// that length, zero units included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/request_parser.h"
#include "messaging/field_record.h"
#include "platform/white_space.h"
#include "registries/global_registries.h"
#include "registries/instance_hooks.h"

// The registries' teardown needs a plug-in's instance hooks; this program never loads one.
class PluginInstance {};
PluginInstance* createInstance() { return new PluginInstance(); }
void destroyInstance(PluginInstance* instance) { delete instance; }
std::int32_t maxInstances() { return 1; }

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "request parser invariant broken: %s\n", what);
        std::abort();
    }
}

struct PathAlias {
    const char16_t* name;
    const char16_t* path;
};
// Two pairs where one name is a prefix of the other, in both walk orders, and a path that
// already ends in a separator.
constexpr PathAlias kPathAliases[] = {{u"AppDir", u"C:\\App"}, {u"App", u"A:"}, {u"Te", u"E:\\"}, {u"Temp", u"T:"}};

// The global registries live for the whole run: parsing itself needs none, but path alias
// expansion reads their table.
const bool registriesReady = [] {
    acquireRegistries();
    for (const PathAlias& alias : kPathAliases) {
        MutexLock lock(pathAliasTable->mutex());
        pathAliasTable->setAt(BString(alias.name), BString(alias.path));
    }
    return true;
}();

bool contains(const BString& text, char16_t unit)
{
    for (int i = 0; i < text.Length(); ++i)
        if (text.GetAt(i) == unit)
            return true;
    return false;
}

bool sameUnits(const BString& a, const BString& b)
{
    if (a.Length() != b.Length())
        return false;
    for (int i = 0; i < a.Length(); ++i)
        if (a.GetAt(i) != b.GetAt(i))
            return false;
    return true;
}

using Arguments = std::vector<std::pair<BString, BString>>;

// The argument table's entries in walk order, each step under its mutex as every reader does.
Arguments argumentsOf(CommandRequest& request)
{
    Arguments arguments;
    MutexLock lock(request.arguments.mutex());
    ArgumentTable::Position position = request.arguments.startPosition();
    while (const ArgumentTable::TableNode* node = request.arguments.getNext(position))
        arguments.emplace_back(node->key, node->value);
    return arguments;
}

void checkHeader(const ParsedRequest& parsed, const std::vector<char16_t>& units)
{
    check(!contains(parsed.alias, u'.') && !contains(parsed.alias, 0), "the alias stops at a full stop or zero unit");
    check(!contains(parsed.command, u',') && !contains(parsed.command, 0), "the command stops at a comma or zero unit");
    check(parsed.alias.IsEmpty() || !isWideSpace(parsed.alias.GetAt(0)), "leading white space is skipped");
    check(parsed.alias.Length() + parsed.command.Length() <= static_cast<int>(units.size()),
          "the header lies inside the request");
}

void checkArguments(const Arguments& arguments, int length)
{
    // Each argument takes two fields of at least ten units each.
    check(static_cast<int>(arguments.size()) <= length / 20 + 1, "argument count bounded by the request");
    for (const auto& [key, value] : arguments) {
        check(sameUnits(key, normaliseKey(key)), "argument keys are trimmed and upper-cased");
        check(value.Length() <= length, "a value lies inside the request");
    }
}

// Writes the parsed pieces back as a request and parses that: every piece must come back.
void checkRoundTrip(const ParsedRequest& parsed, const BString& replyName, const Arguments& arguments)
{
    BString request(parsed.alias);
    request += u".";
    request += parsed.command;
    request += u",";
    BString record;
    record.Format(u"%010d", static_cast<int>(1 + 2 * arguments.size()));
    AppendField(record, replyName);
    for (const auto& [key, value] : arguments) {
        AppendField(record, key);
        AppendField(record, value);
    }
    request += record;

    CommandRequest again;
    const ParsedRequest reparsed = parseRequest(request.Wide(), again);
    check(sameUnits(reparsed.alias, parsed.alias), "round trip keeps the alias");
    check(sameUnits(reparsed.command, parsed.command), "round trip keeps the command");
    check(sameUnits(again.replyName, replyName), "round trip keeps the reply name");

    std::map<std::u16string, std::u16string> before;
    std::map<std::u16string, std::u16string> after;
    for (const auto& [key, value] : arguments)
        before[std::u16string(key.Wide(), key.Length())] = std::u16string(value.Wide(), value.Length());
    for (const auto& [key, value] : argumentsOf(again))
        after[std::u16string(key.Wide(), key.Length())] = std::u16string(value.Wide(), value.Length());
    check(before == after, "round trip keeps every argument");
}

// An expansion by `alias`: its path, at most one separator, then the rest of the value.
bool expandedBy(const PathAlias& alias, const BString& value, const BString& expanded)
{
    const BString name(alias.name);
    const BString path(alias.path);
    if (value.Left(name.Length()).CompareNoCase(name) != 0)
        return false;
    const BString rest = value.Mid(name.Length());
    const int extra = expanded.Length() - path.Length() - rest.Length();
    return (extra == 0 || (extra == 1 && expanded.GetAt(path.Length()) == u'\\')) &&
           sameUnits(expanded.Left(path.Length()), path) && sameUnits(expanded.Right(rest.Length()), rest);
}

void checkExpansion(const BString& value)
{
    const BString expanded = expandPathAliases(value);
    if (sameUnits(expanded, value))
        return;
    bool explained = false;
    for (const PathAlias& alias : kPathAliases)
        explained = explained || expandedBy(alias, value, expanded);
    check(explained, "a changed value is an alias's path, one separator at most, and the rest");
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check(registriesReady, "registries exist");
    std::vector<char16_t> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const int length = static_cast<int>(units.size());
    const BString request(units.data(), length);
    check(request.Length() == length, "the request keeps every unit");

    CommandRequest into;
    const ParsedRequest parsed = parseRequest(request.Wide(), into);
    checkHeader(parsed, units);
    check(into.replyName.Length() <= length, "the reply name lies inside the request");
    const Arguments arguments = argumentsOf(into);
    checkArguments(arguments, length);
    checkRoundTrip(parsed, into.replyName, arguments);
    for (const auto& argument : arguments)
        checkExpansion(argument.second);
    return 0;
}
