// Manifest, command list and alias list: built on the host's thread that called Get, from
// tables that other threads may read (and, for the instance table, change) meanwhile.
#include "commands/listings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_registry.h"
#include "commands/result_codes.h"
#include "registries/global_registries.h"

namespace {

// Every walk here copies what it needs out of each node under the table's mutex and builds
// its text outside it (KeyedTable::walkCopies): the registries are filled at load and only
// read afterwards.

BString fromUnits(const std::u16string& units) { return BString(units.data(), static_cast<int>(units.size())); }

// The UTF-8 bytes of one UTF-16 unit on its own (a surrogate half gives three bytes).
int utf8Bytes(char16_t unit, unsigned char (&bytes)[3])
{
    // One byte below 0x80 and two below 0x800: the unit 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the
    // bytes c3 a9.
    if (unit < 0x80) {
        bytes[0] = static_cast<unsigned char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | ((unit >> 6) & 0x1F));
        bytes[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        return 2;
    }
    // A 16-bit unit shifted by 12 leaves at most 0xF, so three bytes always suffice and the array
    // cannot overflow. The unit 0x20AC gives e2 82 ac.
    bytes[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return 3;
}

// Percent, quotes, ampersand and angle brackets are all outside this set, so encoded text can
// stand inside an XML attribute without further escaping.
bool keptByPercentEncode(char16_t unit)
{
    return unit == u' ' || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'0' && unit <= u'9');
}

// name="value", with a leading space; the value is written as given.
void appendAttribute(BString& out, const char16_t* name, const BString& value)
{
    out += u" ";
    out += name;
    out += u"=\"";
    out += value;
    out += u"\"";
}

void appendErrorLine(BString& out, std::int32_t code, const BString& text)
{
    // Only the number goes through Format: its buffer grows 100 units per attempt, which a
    // long text would make slow.
    BString number;
    number.Format(u"%d", code);
    out += u"      <error code=\"";
    out += number;
    out += u"\" description=\"";
    out += percentEncode(text);
    out += u"\"/>\n";
}

// Registered errors come first, in walk order, then the framework's own codes. Nothing is merged:
// a code present in both sources is listed twice.
void appendErrors(BString& out)
{
    out += u"    <errors>\n";
    errorTable->walkCopies(
        [](const ErrorTable::TableNode& node) {
            // The pair owns its copy of the text, so the line can be built after the table's mutex
            // is released.
            return std::make_pair(static_cast<std::int32_t>(node.key), node.value);
        },
        [&](const std::pair<std::int32_t, BString>& error) {
            appendErrorLine(out, error.first, error.second);
            // Returning true continues the walk; false would end the list at this entry.
            return true;
        });
    for (const FrameworkResultCode& framework : kFrameworkResultCodes)
        appendErrorLine(out, framework.code, BString(framework.text));
    out += u"    </errors>\n";
}

// The command's own `added` text, else the plug-in wide default, if any.
BString addedText(const CommandInfo& command)
{
    if (!command.added.IsEmpty())
        return command.added;
    const BString key(u"ADDED");
    // The lock must outlive the return expression: `node` points into the table, and its text is
    // copied into the result before the mutex is released.
    MutexLock lock(defaultsTable->mutex());
    const TextTable::TableNode* node = defaultsTable->lookup(key);
    return node != nullptr ? node->value : BString();
}

BString sortedErrorCodes(const CommandInfo& command)
{
    // Sorting works on a copy because the registration's own list is const here and keeps its
    // order. The order is numeric, so 10, 2 and 7 become "2,7,10"; duplicates stay.
    std::vector<std::int32_t> codes;
    for (const ErrorInfo& error : command.errors)
        codes.push_back(error.code);
    std::sort(codes.begin(), codes.end());
    BString list;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        BString code;
        // Only the first code goes without a comma, so the list has no leading or trailing
        // separator.
        code.Format(i == 0 ? u"%d" : u",%d", codes[i]);
        list += code;
    }
    return list;
}

void appendParameter(BString& out, const ParameterInfo& parameter)
{
    out += u"        <parameter name=\"";
    out += xmlEscape(parameter.name);
    out += u"\"";
    appendAttribute(out, u"description", percentEncode(parameter.description));
    // A direction other than 0 or 1 writes no type attribute at all.
    if (parameter.direction == 0)
        appendAttribute(out, u"type", BString(u"IN"));
    else if (parameter.direction == 1)
        appendAttribute(out, u"type", BString(u"OUT"));
    if (parameter.filespec != 0)
        appendAttribute(out, u"filespec", BString(u"TRUE"));
    // A parameter carries either a default or required="TRUE", never both. An optional one shows
    // its default even when that is empty. Control units must be escaped before percent encoding:
    // a tab becomes \t and then %5ct, whereas in the other order it would already be %09 and
    // controlEscape would find nothing to change.
    if (parameter.optional != 0)
        appendAttribute(out, u"default", percentEncode(controlEscape(parameter.defaultValue)));
    else
        appendAttribute(out, u"required", BString(u"TRUE"));
    if (!parameter.values.IsEmpty())
        appendAttribute(out, u"values", percentEncode(controlEscape(parameter.values)));
    out += u"/>\n";
}

// `asyncOnly` is passed separately because it belongs to the handler's registration, not to the
// description. Attributes whose value is empty or zero are left out.
void appendDescribedCommand(BString& out, const CommandInfo& command, std::int32_t asyncOnly)
{
    out += u"      <command name=\"";
    out += xmlEscape(command.name);
    out += u"\"";
    if (!command.description.IsEmpty())
        appendAttribute(out, u"description", percentEncode(command.description));
    if (asyncOnly != 0)
        appendAttribute(out, u"async", BString(u"TRUE"));
    const BString added = addedText(command);
    if (!added.IsEmpty())
        appendAttribute(out, u"added", added);
    // A replacement means nothing unless the command is deprecated.
    if (!command.deprecated.IsEmpty()) {
        appendAttribute(out, u"deprecated", command.deprecated);
        if (!command.replacement.IsEmpty())
            appendAttribute(out, u"replacement", command.replacement);
    }
    if (command.excludedfromas3 != 0)
        appendAttribute(out, u"excludedfromas3", BString(u"true"));
    if (command.hidden != 0)
        appendAttribute(out, u"hidden", BString(u"true"));
    if (!command.errors.empty())
        appendAttribute(out, u"errors", sortedErrorCodes(command));
    // This closes the start tag, so every attribute has to be appended before it. The element
    // keeps its separate end tag even when the command has no parameters.
    out += u">\n";
    for (const ParameterInfo& parameter : command.parameters)
        appendParameter(out, parameter);
    out += u"      </command>\n";
}

// Used for a handler without a description. Dispatch runs such a command too, so it is still
// listed, with only what the handler table knows about it.
void appendBareCommand(BString& out, const CommandHandler& handler)
{
    out += u"      <command name=\"";
    out += xmlEscape(handler.name);
    out += u"\"";
    if (handler.asyncOnly != 0)
        appendAttribute(out, u"async", BString(u"TRUE"));
    out += u"/>\n";
}

void appendCommands(BString& out)
{
    out += u"    <commands>\n";
    // The handler table decides what is listed: a description whose name has no handler does not
    // appear. The whole entry is copied, so its name and flag stay usable once the mutex is
    // released.
    handlerTable->walkCopies([](const HandlerTable::TableNode& node) { return node.value; },
                             [&](const CommandHandler& handler) {
                                 // No mutex is held here: the description lookup takes its own.
                                 if (const CommandRegistration* registration = findRegistration(handler.name))
                                     appendDescribedCommand(out, registration->info(), handler.asyncOnly);
                                 else
                                     appendBareCommand(out, handler);
                                 return true;
                             });
    out += u"    </commands>\n";
}

}

// The name becomes both the start and the end tag, so it must be a valid XML element name for the
// result to parse.
BString buildManifest(const BString& pluginName)
{
    BString out(u"<Vantoro>\n");
    out += u"  <";
    out += pluginName;
    out += u">\n";
    appendErrors(out);
    appendCommands(out);
    out += u"  </";
    out += pluginName;
    out += u">\n";
    out += u"</Vantoro>\n";
    return out;
}

BString buildCommandList()
{
    // Walks the same table as the manifest's command section, so described and undescribed
    // commands both appear here.
    return joinTexts(*handlerTable, [](const HandlerTable::TableNode& node) { return node.value.name; });
}

BString xmlEscape(const BString& text)
{
    std::u16string out;
    for (const char16_t* unit = text.Wide(); *unit != 0; ++unit) {
        switch (*unit) {
        case u'"': out += u"&quot;"; break;
        case u'&': out += u"&amp;"; break;
        case u'\'': out += u"&apos;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        // Each UTF-8 byte is widened to a character of its own: the unit 0xE9 comes out as the two
        // characters 0xC3 and 0xA9, so no character of the result exceeds 0xFF.
        default: {
            unsigned char bytes[3];
            const int count = utf8Bytes(*unit, bytes);
            for (int i = 0; i < count; ++i)
                out += static_cast<char16_t>(bytes[i]);
        }
        }
    }
    return fromUnits(out);
}

// The percent sign is encoded too, as %25, so a decoder can tell it from the start of an escape.
// For example, "a.b" becomes "a%2eb".
BString percentEncode(const BString& text)
{
    static constexpr char16_t kHexDigits[] = u"0123456789abcdef";
    std::u16string out;
    for (const char16_t* unit = text.Wide(); *unit != 0; ++unit) {
        if (keptByPercentEncode(*unit)) {
            out += *unit;
            continue;
        }
        unsigned char bytes[3];
        const int count = utf8Bytes(*unit, bytes);
        for (int i = 0; i < count; ++i) {
            out += u'%';
            // The high half of the byte comes first. The bytes are unsigned, so both indexes stay
            // within 0 to 15.
            out += kHexDigits[bytes[i] >> 4];
            out += kHexDigits[bytes[i] & 0x0F];
        }
    }
    return fromUnits(out);
}

BString controlEscape(const BString& text)
{
    // Letters for the units 7 (bell) to 13 (carriage return), as in C's escapes.
    static constexpr char16_t kLetters[] = u"abtnvfr";
    std::u16string out;
    const char16_t* units = text.Wide();
    // Running by length carries an embedded zero unit through to the result, though percentEncode,
    // which the manifest applies next, stops there.
    for (int i = 0, length = text.Length(); i < length; ++i) {
        const char16_t unit = units[i];
        if (unit >= 7 && unit <= 13) {
            out += u'\\';
            // The range test keeps the index within 0 to 6: a line feed, 10, picks index 3, the
            // letter n. A backslash already in the text is copied unchanged.
            out += kLetters[unit - 7];
        } else {
            out += unit;
        }
    }
    return fromUnits(out);
}
