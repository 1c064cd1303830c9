/*
 * Runs a text script against a plug-in DLL: its commands call the plug-in, pump a host window's
 * messages and drive virtual joysticks, with results printed to stdout. The order is start, run,
 * finish: start creates the window and the plug-in object that later steps dereference, and the
 * destructor calls finish itself. For each line run calls execute, which finds the row in
 * kCommands, checks the word count and whether the plug-in is loaded, then calls the row's
 * handler; `joy` goes through a second table in the same way. A handler returns an empty string
 * when the line was carried out, or the reason it was refused, which run prints before going on.
 * Codes the plug-in returns are printed and do not count as refusals.
 */
#include "tools/joyhost/host_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "host/field_record.h"

namespace {
// The limit `ticks` gives to pumpTicks. Missing the ticks within it prints a note and is not a
// refusal, so run can still return true.
constexpr DWORD kTickLimitMs = 30000;
// The longest `wait`, and the most `ticks`: a script that asks for more is refused rather
// than left to hang the host.
constexpr long long kLongestWaitMs = 600000;
constexpr long long kMostTicks = 100000;
// The help of `joy slow` spells this bound out as 60000, and that of `joy fail` spells out the
// 1000 below; change constant and text together.
constexpr long long kLongestSlowMs = 60000;
// More failing reads than this would be an unplug, which `joy unplug` says plainly.
constexpr long long kMostFailingReads = 1000;
// The ids the stand-in driver has.
constexpr long long kLastJoystickId = 15;

// Blanks separate words and there is no quoting, so a word cannot hold one. Handlers that need the
// text as typed take it from the line with restOfLine. A blank line gives an empty vector, which
// run skips.
std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::u16string unescape(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += fromUtf8(std::string(1, text[i]));
            continue;
        }
        const char next = text[++i];
        if (next == '0')
            out += u'\0';
        else if (next == 'n')
            out += u'\n';
        else if (next == 'u' && i + 4 < text.size()) {
            out += static_cast<char16_t>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
            // Leaves i on the last digit; the loop's own increment then steps past it.
            i += 4;
        } else
            out += static_cast<char16_t>(static_cast<unsigned char>(next));
    }
    return out;
}

// The line after its first `wordsToSkip` words, with inner and trailing blanks kept: skipping 2
// words of `set KEY  a  b` gives `a  b`. Empty when nothing follows.
std::string restOfLine(const std::string& line, std::size_t wordsToSkip)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < wordsToSkip; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        // No blank after the skipped word means the line ended with it, or earlier.
        if (at == std::string::npos)
            return std::string();
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

// The whole of `text` as a number from `minimum` to `maximum`; empty for anything else.
std::optional<long long> parseNumber(const std::string& text, long long minimum, long long maximum, int base = 10)
{
    // Both must be refused before strtoll: it skips leading blanks by itself, and for an empty
    // text it returns 0 with `end` at the terminator, which would pass as a valid 0.
    if (text.empty() || text.find_first_of(" \t") != std::string::npos)
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    // errno catches a number too large for long long, *end catches trailing text as in `12x`, and
    // the two comparisons enforce the caller's range, both ends included.
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Why `text` is refused as `what`.
std::string notANumber(const std::string& what, const std::string& text, long long minimum, long long maximum,
                       int base = 10)
{
    // Large enough for the widest range: two 16-digit hexadecimal numbers with the words around
    // them take 50 characters, two 20-character decimal ones 44.
    char range[80];
    std::snprintf(range, sizeof range, base == 16 ? "%llx to %llx (hexadecimal)" : "%lld to %lld", minimum, maximum);
    return what + " must be a number from " + range + ", not \"" + text + "\"";
}

// Reads `text` as `what` into `value`; the reason it was refused, or empty.
template <typename Value>
std::string readNumber(const std::string& what, const std::string& text, long long minimum, long long maximum,
                       Value& value, int base = 10)
{
    // On a refusal `value` is left untouched, so the caller's default stands.
    const std::optional<long long> parsed = parseNumber(text, minimum, maximum, base);
    if (!parsed)
        return notANumber(what, text, minimum, maximum, base);
    // The cast keeps the number whole as long as the caller's maximum fits Value: 0xFFFF for the
    // WORD mid and pid, 0xFFFFFFFF for a DWORD axis position.
    value = static_cast<Value>(*parsed);
    return std::string();
}

// Relies on wchar_t having 16 bits, as it does on Windows. The pointer belongs to `text`: given a
// temporary, as in get and set, it is good until the end of the full expression, so it must not be
// stored.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
}

HostScript::HostScript(std::wstring pluginPath, std::u16string alias)
    : pluginPath_(std::move(pluginPath)), alias_(std::move(alias))
{
}

// Covers a script that ended without `free`. After `free`, or when start was never called or
// failed, finish finds no loaded plug-in and just flushes stdout.
HostScript::~HostScript() { finish(); }

// Returns whether the DLL could be loaded. An OnLoad that answers with an error code still returns
// true, so a script can go on and examine the plug-in in that state.
bool HostScript::start()
{
    window_ = std::make_unique<HostWindow>();
    plugin_ = std::make_unique<host::PluginLibrary>(pluginPath_);
    if (!plugin_->loaded()) {
        // Read before anything else here, since a later system call may replace the error code.
        const DWORD error = GetLastError();
        wchar_t message[512] = {};
        // Zeroed, so that if FormatMessageW finds no text the reason stays empty and the fallback
        // wording is printed. IGNORE_INSERTS is needed because system texts can hold placeholders
        // and no arguments are passed for them.
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                       sizeof message / sizeof message[0], nullptr);
        std::wstring reason = message;
        // System messages end with a line break, which would push the error number onto a line of
        // its own.
        while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
            reason.pop_back();
        std::fprintf(stderr, "joyhost: cannot load the plug-in %ls: %ls (error %lu)\n", pluginPath_.c_str(),
                     reason.empty() ? L"no text for this error" : reason.c_str(), error);
        return false;
    }
    // The window is set before OnLoad, so it is in place from the plug-in's first call on.
    plugin_->useWindow(window_->handle());
    const std::int32_t loaded = plugin_->onLoad(wide(alias_));
    std::printf("loaded the plug-in; OnLoad %s -> %d\n", toUtf8(alias_).c_str(), loaded);
    // Remembers whether start's OnLoad answered 0, which is what decides if finish calls OnUnload.
    // The `onload` and `onunload` commands do not change it.
    loadedInstance_ = loaded == 0;
    return true;
}

// Used by `free` and by the destructor. The work depends on the plug-in being loaded, so the
// second call has nothing left to unload.
void HostScript::finish()
{
    if (plugin_ && plugin_->loaded()) {
        if (loadedInstance_)
            std::printf("OnUnload %s -> %d\n", toUtf8(alias_).c_str(), plugin_->onUnload(wide(alias_)));
        loadedInstance_ = false;
        // Has to come between OnUnload and free: settle asks the plug-in how many messages are
        // pending, and those still on their way are received before the DLL goes.
        settle();
        plugin_->free();
        std::printf("unloaded the plug-in\n");
    }
    std::fflush(stdout);
}

// Returns true when no line was refused. A refused line does not stop the script; the lines after
// it still run.
bool HostScript::run(std::istream& input)
{
    bool ok = true;
    int number = 0;
    for (std::string line; std::getline(input, line);) {
        ++number;
        // Takes off the carriage return of a script with Windows line ends, which would otherwise
        // end up in the text restOfLine returns.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = splitWords(line);
        // Words are never empty, so words[0][0] exists once the first test has passed. A # starts
        // a comment only at the head of the line; further on it is ordinary text.
        if (words.empty() || words[0][0] == '#')
            continue;
        // echo prints its own text, so showing the command as well would print a heading twice.
        if (words[0] != "echo")
            std::printf("> %s\n", line.c_str());
        const std::string refused = execute(words, line);
        // The number counts blank and comment lines too, so it matches the line in the script
        // file.
        if (!refused.empty()) {
            std::printf("!! line %d: %s\n", number, refused.c_str());
            ok = false;
        }
        // Flushed after each command so that what was printed so far is not lost in the buffer if
        // a later call into the plug-in brings the process down.
        std::fflush(stdout);
    }
    return ok;
}

// Pumps in rounds of 20 ms until three in a row are quiet: no message received and none reported
// pending. One message in the third round sets the count back to 0, so at least three more rounds,
// about 60 ms, follow it.
void HostScript::settle()
{
    // Messages still queued in the plug-in, and the one its sender may be delivering.
    for (int quietRounds = 0; quietRounds < 3;) {
        // Taken before the pump, so a message that arrives during the round shows up as a
        // difference.
        const std::uint64_t before = window_->received();
        window_->pumpFor(20);
        // Starts as "0" so that with the plug-in unloaded the received count alone decides;
        // otherwise the loop could not end.
        std::u16string pending = u"0";
        if (plugin_ && plugin_->loaded())
            plugin_->get(L"Plugin_Messages_Pending", pending);
        quietRounds = window_->received() == before && pending == u"0" ? quietRounds + 1 : 0;
    }
}

// Prints a result record as NAME = VALUE lines, or the text as it came when it does not decode as
// a record.
void HostScript::printResult(const std::u16string& result)
{
    const std::optional<std::vector<std::u16string>> fields = host::decodeFields(result);
    if (!fields) {
        std::printf("   result text: %s\n", toUtf8(result).c_str());
        return;
    }
    // Fields go in pairs of name and value. Testing i + 1 keeps the second index in range: five
    // fields print two pairs and leave the fifth out, and an empty record prints nothing.
    for (std::size_t i = 0; i + 1 < fields->size(); i += 2)
        std::printf("   %s = %s\n", toUtf8((*fields)[i]).c_str(), toUtf8((*fields)[i + 1]).c_str());
}

// Builds `ALIAS.COMMAND,` followed by the encoded fields: the reply name first, empty for sync,
// then a name and a value for each argument. With `sync Move x=5` and the alias `pad` the target
// is `pad.Move` and the fields are an empty one, `x` and `5`.
std::u16string HostScript::buildRequest(const std::vector<std::string>& words, std::size_t first,
                                        const std::string& reply)
{
    // Exists because the table demands enough words: one after `sync`, two after `async`. A target
    // without a dot gets the script's own alias; one with a dot is sent as written.
    const std::string& target = words[first];
    const std::size_t dot = target.find('.');
    std::u16string text = dot == std::string::npos ? alias_ + u"." + fromUtf8(target) : fromUtf8(target);
    std::vector<std::u16string> fields{fromUtf8(reply)};
    for (std::size_t i = first + 1; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        // The first = divides the word, so `a=b=c` is the name a with the value b=c. Without one,
        // substr up to npos takes the whole word as the name, and the value is empty.
        fields.push_back(fromUtf8(words[i].substr(0, equals)));
        fields.push_back(equals == std::string::npos ? std::u16string() : unescape(words[i].substr(equals + 1)));
    }
    return text + u"," + host::encodeFields(fields);
}

// The language, one row per command: what help shows, how many words it takes after its
// name (a line with fewer or more is refused with `wrongWords`), whether it needs the
// plug-in loaded, and what it does.
struct HostScript::Command {
    const char* name;
    const char* arguments;
    const char* help;  // a '\n' continues it on the next line, under itself
    // Both counts leave out the command's own name. Handlers index `words` without checking, so
    // the lower bound must cover each index a handler reads unconditionally.
    std::size_t fewestWords;
    std::size_t mostWords;
    // May be empty only in a row whose counts cannot fail (0 to kAny): execute returns it as the
    // reason, and an empty reason means success.
    const char* wrongWords;
    // A handler that uses plugin_ without a test of its own needs true here.
    bool needsPlugin;
    std::string (HostScript::*run)(const std::vector<std::string>& words, const std::string& line);
};

// The joystick actions, the words after `joy`: the first is the action, the second (when
// `takesId`) the joystick's id; the counts are of the words after those.
struct HostScript::JoyAction {
    const char* name;
    const char* arguments;
    const char* help;
    // When true, joystickCommand parses words[2] as the id and the action's own words start at
    // words[3]. When false, run gets 0 as the id and they start at words[2].
    bool takesId;
    std::size_t fewestWords;
    std::size_t mostWords;
    // As with Command, empty only where the counts cannot fail.
    const char* wrongWords;
    std::string (HostScript::*run)(UINT id, const std::vector<std::string>& words);
};

namespace {
// The largest size_t, so the test for too many words is never true.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);
}

// Row order is also the order in help. `set KEY` alone is accepted and sets an empty value, and
// `raw sync` sends an empty request. `joy` asks for two words so that words[2], the id of most
// actions, exists.
const HostScript::Command HostScript::kCommands[] = {
    {"echo", "TEXT...", "print TEXT (headings in scripts)", 0, kAny, "", false, &HostScript::echo},
    {"get", "KEY", "Get a property: prints its status and text", 1, 1, "get takes one KEY", true, &HostScript::get},
    {"set", "KEY VALUE", "Set a property", 1, kAny, "set takes a KEY and a VALUE", true, &HostScript::set},
    {"moniker", "NAME PATH [NAME PATH ...]", "Set Plugin_Moniker to the path aliases given", 0, kAny,
     "moniker takes pairs of NAME and PATH", true, &HostScript::moniker},
    {"onload", "[ALIAS]", "OnLoad", 0, 1, "onload takes one ALIAS at most", true, &HostScript::onLoad},
    {"onunload", "[ALIAS]", "OnUnload", 0, 1, "onunload takes one ALIAS at most", true, &HostScript::onUnload},
    {"sync", "ALIAS.COMMAND [NAME=VALUE ...]", "DispatchSync: prints the code and the result record's fields", 1, kAny,
     "sync takes ALIAS.COMMAND and its arguments", true, &HostScript::sync},
    {"async", "REPLY ALIAS.COMMAND [NAME=VALUE ...]",
     "Dispatch with a reply name: prints the code; the reply\narrives as an event", 2, kAny,
     "async takes a REPLY name, ALIAS.COMMAND and its arguments", true, &HostScript::async},
    {"raw", "sync|async TEXT", "send TEXT as the whole request; \\0 \\n \\\\ and \\uXXXX escapes", 1, kAny,
     "raw takes sync or async, then the request text", true, &HostScript::raw},
    {"wait", "MS", "run the message loop for MS milliseconds", 1, 1, "wait takes one number of milliseconds", false,
     &HostScript::wait},
    {"ticks", "N", "run the message loop for N poll timer ticks", 1, 1, "ticks takes one number of poll timer ticks",
     false, &HostScript::ticks},
    {"settle", "", "run the message loop until no message is pending", 0, kAny, "", false, &HostScript::settleCommand},
    {"joy", "ACTION ...", "drive the virtual joysticks:", 2, kAny,
     "joy takes an action and its arguments (help lists them)", false, &HostScript::joystickCommand},
    {"free", "", "unload the plug-in DLL now", 0, kAny, "", true, &HostScript::freePlugin},
    {"help", "", "list the commands", 0, kAny, "", false, &HostScript::help},
};

// `joy unplug` with nothing after it is already refused by the `joy` row, with that row's text;
// the counts here see lines that have at least one word after the action.
const HostScript::JoyAction HostScript::kJoyActions[] = {
    {"plug",
     "ID [name=TEXT] [oem=TEXT] [mid=HEX] [pid=HEX] [buttons=N] [axes=N]\n"
     "[caps=z,r,u,v,pov,pov4dir,povcts] [range=MIN,MAX]",
     "", true, 0, kAny, "", &HostScript::plug},
    {"unplug", "ID", "", true, 0, 0, "joy unplug takes one ID", &HostScript::unplug},
    {"fail", "ID N",
     "the next N position reads of joystick ID fail while it\nstays plugged in (at most 1000), as a real "
     "driver's do now\nand then",
     true, 1, 1, "joy fail takes an ID and a number of reads", &HostScript::failReads},
    {"move", "ID [x=N] [y=N] [z=N] [r=N] [u=N] [v=N]", "", true, 0, kAny, "", &HostScript::move},
    {"pov", "ID DEGREES|center", "the hat, in degrees clockwise from forward", true, 1, 1,
     "joy pov takes an ID and DEGREES or center", &HostScript::pov},
    {"press", "ID BUTTON...", "", true, 1, kAny, "joy press takes an ID and one or more buttons", &HostScript::press},
    {"release", "ID BUTTON...", "", true, 1, kAny, "joy release takes an ID and one or more buttons",
     &HostScript::release},
    {"slow", "MS",
     "from now on every position or capabilities call for an id\nwith no joystick waits MS milliseconds (at most "
     "60000)\nbefore it answers, as Wine's own driver does while it\nlooks for devices again; joy slow 0 switches "
     "it off",
     false, 1, 1, "joy slow takes one number of milliseconds", &HostScript::slow},
};

namespace {
// One entry of help: the usage in a column of its own (a continued line of its arguments
// under the first), the text beside it (or under it, when the usage is wider), each
// continued line of the text under the text.
void addHelpEntry(std::string& help, std::size_t indent, const std::string& name, const std::string& arguments,
                  const std::string& text)
{
    // Usage `  get KEY` is 9 wide, so 22 blanks bring the text to column 31. That of `sync` is 37
    // wide, so its text starts on the next line at the same column.
    constexpr std::size_t kTextColumn = 31;
    const std::string argumentsColumn(indent + name.size() + 1, ' ');
    std::string usage = std::string(indent, ' ') + name + (arguments.empty() ? "" : " ");
    // Width of the usage's last line, not of the whole usage: after a line break in the arguments
    // it starts again at the argument column, because the help text is set beside that last line.
    std::size_t lastWidth = usage.size();
    for (const char c : arguments) {
        usage += c == '\n' ? "\n" + argumentsColumn : std::string(1, c);
        lastWidth = c == '\n' ? argumentsColumn.size() : lastWidth + 1;
    }
    help += usage;
    if (!text.empty())
        help +=
            lastWidth < kTextColumn ? std::string(kTextColumn - lastWidth, ' ') : "\n" + std::string(kTextColumn, ' ');
    for (const char c : text)
        help += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
    help += '\n';
}
}  // namespace

// Built from the tables that execute and joystickCommand search, so a new row shows up in help
// without a change here.
std::string scriptHelp()
{
    std::string help = "Commands (one per line; '#' starts a comment; words are separated by blanks):\n";
    for (const HostScript::Command& command : HostScript::kCommands) {
        addHelpEntry(help, 2, command.name, command.arguments, command.help);
        if (std::string(command.name) == "joy")
            for (const HostScript::JoyAction& action : HostScript::kJoyActions)
                addHelpEntry(help, 4, action.name, action.arguments, action.help);
    }
    help += "Every WM_COPYDATA the host window receives is printed as it arrives:\n"
            "  << event NAME = DATA        << trace MESSAGE\n";
    return help;
}

// Checks in the order name, word count, plug-in, so a line with the wrong words gets its usage
// text even after `free`.
std::string HostScript::execute(const std::vector<std::string>& words, const std::string& line)
{
    const std::string& name = words[0];
    for (const Command& command : kCommands) {
        if (name != command.name)
            continue;
        const std::size_t given = words.size() - 1;
        if (given < command.fewestWords || given > command.mostWords)
            return command.wrongWords;
        if (command.needsPlugin && (!plugin_ || !plugin_->loaded()))
            return name + ": the plug-in is not loaded any more (free unloaded it)";
        return (this->*command.run)(words, line);
    }
    return "unknown command \"" + name + "\" (help lists the commands)";
}

std::string HostScript::echo(const std::vector<std::string>&, const std::string& line)
{
    // Prints from the line, not from the words, to keep the spacing; a bare `echo` prints an empty
    // line.
    std::printf("%s\n", restOfLine(line, 1).c_str());
    return std::string();
}

std::string HostScript::help(const std::vector<std::string>&, const std::string&)
{
    std::printf("%s", scriptHelp().c_str());
    return std::string();
}

std::string HostScript::wait(const std::vector<std::string>& words, const std::string&)
{
    DWORD milliseconds = 0;
    if (std::string refused = readNumber("wait", words[1], 0, kLongestWaitMs, milliseconds); !refused.empty())
        return refused;
    window_->pumpFor(milliseconds);
    return std::string();
}

std::string HostScript::ticks(const std::vector<std::string>& words, const std::string&)
{
    std::uint64_t ticks = 0;
    if (std::string refused = readNumber("ticks", words[1], 1, kMostTicks, ticks); !refused.empty())
        return refused;
    const bool reached = window_->pumpTicks(ticks, kTickLimitMs);
    // Lets the messages caused by these ticks arrive and be printed before the next command runs.
    settle();
    if (!reached)
        std::printf("   (the poll timer did not tick %s times)\n", words[1].c_str());
    return std::string();
}

std::string HostScript::settleCommand(const std::vector<std::string>&, const std::string&)
{
    settle();
    return std::string();
}

std::string HostScript::get(const std::vector<std::string>& words, const std::string&)
{
    std::u16string text;
    const std::int32_t status = plugin_->get(wide(fromUtf8(words[1])), text);
    const std::string shown = toUtf8(text);
    // Adds a line break only if the text does not end with one, so a text of several lines leaves
    // no blank line behind it.
    std::printf("   status %d: %s%s", status, shown.c_str(), shown.empty() || shown.back() != '\n' ? "\n" : "");
    return std::string();
}

std::string HostScript::set(const std::vector<std::string>& words, const std::string& line)
{
    // The value is the rest of the raw line, unescaped, so blanks inside it survive; the key is
    // taken as typed.
    std::printf("   -> %d\n", plugin_->set(wide(fromUtf8(words[1])), unescape(restOfLine(line, 2))));
    return std::string();
}

std::string HostScript::moniker(const std::vector<std::string>& words, const std::string&)
{
    // The command's own word makes a complete set of pairs an odd count: `moniker A path` is 3
    // words. The table's bounds cannot express this, so it is tested here.
    if (words.size() % 2 == 0)
        return "moniker takes pairs of NAME and PATH";
    std::vector<std::u16string> fields;
    // Not unescaped, so the backslashes of a Windows path stay as typed.
    for (std::size_t i = 1; i < words.size(); ++i)
        fields.push_back(fromUtf8(words[i]));
    std::printf("   -> %d\n", plugin_->set(L"Plugin_Moniker", host::encodeFields(fields)));
    return std::string();
}

std::string HostScript::onLoad(const std::vector<std::string>& words, const std::string&)
{
    // Without an ALIAS the plug-in gets an empty string, not the script's own alias. The named
    // variable keeps the text alive for the pointer wide returns.
    const std::u16string alias = words.size() == 2 ? fromUtf8(words[1]) : std::u16string();
    std::printf("   -> %d\n", plugin_->onLoad(wide(alias)));
    return std::string();
}

std::string HostScript::onUnload(const std::vector<std::string>& words, const std::string&)
{
    const std::u16string alias = words.size() == 2 ? fromUtf8(words[1]) : std::u16string();
    std::printf("   -> %d\n", plugin_->onUnload(wide(alias)));
    return std::string();
}

std::string HostScript::sync(const std::vector<std::string>& words, const std::string&)
{
    std::u16string result;
    // The dispatch runs while printf's arguments are evaluated, so anything printed during the
    // call appears above its code, and `result` is filled before printResult reads it.
    std::printf("   -> %d\n", plugin_->dispatchSync(buildRequest(words, 1, ""), result));
    printResult(result);
    return std::string();
}

std::string HostScript::async(const std::vector<std::string>& words, const std::string&)
{
    // words[1] is the reply name, so the target is at words[2]. The reply is not waited for here;
    // a later `wait`, `ticks` or `settle` pumps the message loop for it.
    std::printf("   -> %d\n", plugin_->dispatch(buildRequest(words, 2, words[1])));
    return std::string();
}

std::string HostScript::raw(const std::vector<std::string>& words, const std::string& line)
{
    if (words[1] != "sync" && words[1] != "async")
        return "raw takes sync or async, then the request text";
    // Sent as it stands: no alias is put in front and no fields are encoded, so a script can send
    // requests that buildRequest would not produce.
    const std::u16string request = unescape(restOfLine(line, 2));
    if (words[1] == "async") {
        std::printf("   -> %d\n", plugin_->dispatch(request));
    } else {
        std::u16string result;
        std::printf("   -> %d\n", plugin_->dispatchSync(request, result));
        printResult(result);
    }
    return std::string();
}

std::string HostScript::freePlugin(const std::vector<std::string>&, const std::string&)
{
    // From here on rows with needsPlugin are refused, while `wait`, `settle` and `joy` still work,
    // since the window stays.
    finish();
    return std::string();
}

std::string HostScript::joystickCommand(const std::vector<std::string>& words, const std::string&)
{
    if (!joysticks_.available())
        return "no virtual joysticks: the winmm.dll loaded is not the stand-in (WINEDLLOVERRIDES=winmm=n,b)";
    const std::string& name = words[1];
    for (const JoyAction& action : kJoyActions) {
        if (name != action.name)
            continue;
        UINT id = 0;
        if (action.takesId) {
            // The id is parsed before the words are counted, so a bad id is reported first.
            if (std::string refused = readNumber("the joystick id", words[2], 0, kLastJoystickId, id); !refused.empty())
                return refused;
        }
        // Takes off `joy`, the action and, if there is one, the id: `joy fail 2 5` has 4 words and
        // leaves 1.
        const std::size_t given = words.size() - (action.takesId ? 3 : 2);
        if (given < action.fewestWords || given > action.mostWords)
            return action.wrongWords;
        return (this->*action.run)(id, words);
    }
    return "unknown joy action \"" + name + "\" (help lists them)";
}

std::string HostScript::slow(UINT, const std::vector<std::string>& words)
{
    UINT milliseconds = 0;
    if (std::string refused = readNumber("joy slow", words[2], 0, kLongestSlowMs, milliseconds); !refused.empty())
        return refused;
    return joysticks_.setAbsentDelay(milliseconds) ? std::string() : "the virtual joystick driver refused it";
}

std::string HostScript::unplug(UINT id, const std::vector<std::string>& words)
{
    // A false answer from the driver is reported as no joystick under that id.
    return joysticks_.unplug(id) ? std::string() : absent(words);
}

std::string HostScript::failReads(UINT id, const std::vector<std::string>& words)
{
    UINT count = 0;
    if (std::string refused = readNumber("the number of reads", words[3], 0, kMostFailingReads, count);
        !refused.empty())
        return refused;
    return joysticks_.failReads(id, count) ? std::string() : absent(words);
}

std::string HostScript::move(UINT id, const std::vector<std::string>& words)
{
    return changeState(id, words, [&](JOYINFOEX& state) -> std::string {
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::size_t equals = words[i].find('=');
            const std::string axis = words[i].substr(0, equals);
            // Points at the field of the copied state that the axis name selects, or at nothing
            // for an unknown name.
            DWORD* field = axis == "x"   ? &state.dwXpos
                           : axis == "y" ? &state.dwYpos
                           : axis == "z" ? &state.dwZpos
                           : axis == "r" ? &state.dwRpos
                           : axis == "u" ? &state.dwUpos
                           : axis == "v" ? &state.dwVpos
                                         : nullptr;
            // Both tests are needed: a bare `x` selects a field but gives no value.
            if (field == nullptr || equals == std::string::npos)
                return "joy move takes AXIS=N for the axes x, y, z, r, u and v, not \"" + words[i] + "\"";
            // Any 32-bit position is let through here; it is not compared with the range given to
            // `joy plug`.
            if (std::string refused = readNumber(axis, words[i].substr(equals + 1), 0, 0xFFFFFFFFLL, *field);
                !refused.empty())
                return refused;
        }
        return std::string();
    });
}

std::string HostScript::pov(UINT id, const std::vector<std::string>& words)
{
    return changeState(id, words, [&](JOYINFOEX& state) -> std::string {
        if (words[3] == "center") {
            state.dwPOV = JOY_POVCENTERED;
            return std::string();
        }
        const std::optional<long long> degrees = parseNumber(words[3], 0, 359);
        if (!degrees)
            return "the hat takes degrees from 0 to 359 or center, not \"" + words[3] + "\"";
        // dwPOV counts hundredths of a degree: 90 becomes 9000. The largest, 35900, stays clear of
        // JOY_POVCENTERED, which is 65535.
        state.dwPOV = static_cast<DWORD>(*degrees * 100);
        return std::string();
    });
}

std::string HostScript::press(UINT id, const std::vector<std::string>& words) { return setButtons(id, words, true); }

std::string HostScript::release(UINT id, const std::vector<std::string>& words) { return setButtons(id, words, false); }

std::string HostScript::setButtons(UINT id, const std::vector<std::string>& words, bool pressed)
{
    return changeState(id, words, [&](JOYINFOEX& state) -> std::string {
        for (std::size_t i = 3; i < words.size(); ++i) {
            int button = 0;
            if (std::string refused = readNumber("a button", words[i], 0, 31, button); !refused.empty())
                return refused;
            // Buttons count from 0, so button 3 is bit 8: with 5 held, pressing 3 gives 13, and
            // releasing 0 then gives 12. Other buttons keep their state. The unsigned 1 makes the
            // shift by 31 well defined.
            const DWORD bit = DWORD{1} << button;
            state.dwButtons = pressed ? (state.dwButtons | bit) : (state.dwButtons & ~bit);
        }
        return std::string();
    });
}

// Reads the joystick's state, lets `change` edit the copy and writes it back, so whatever the
// command does not name keeps its value.
std::string HostScript::changeState(UINT id, const std::vector<std::string>& words,
                                    const std::function<std::string(JOYINFOEX&)>& change)
{
    JOYINFOEX state{};
    if (!joysticks_.state(id, state))
        return absent(words);
    // A refusal returns before setState, so a line applies whole or not at all: `joy move 0 x=5
    // q=1` leaves x where it was.
    if (std::string refused = change(state); !refused.empty())
        return refused;
    return joysticks_.setState(id, state) ? std::string() : "the virtual joystick driver refused it";
}

std::string HostScript::absent(const std::vector<std::string>& words)
{
    // Shows the id as it was typed, so it suits only actions with takesId, where words[2] is the
    // id.
    return "no joystick is plugged in as " + words[2];
}

std::string HostScript::plug(UINT id, const std::vector<std::string>& words)
{
    JOYCAPSA caps{};
    caps.wMid = 0x45E;
    caps.wPid = 0x28E;
    // lstrcpynA cuts a name that is too long for the field and still terminates it; the same holds
    // for name= and oem= below.
    lstrcpynA(caps.szPname, "Virtual Joystick", sizeof caps.szPname);
    lstrcpynA(caps.szOEMVxD, "", sizeof caps.szOEMVxD);
    caps.wNumButtons = caps.wMaxButtons = 12;
    caps.wNumAxes = caps.wMaxAxes = 2;
    // One range serves all six axes. It is put into caps after the loop, so the place of range=
    // among the settings does not matter.
    UINT minimum = 0, maximum = 65535;
    for (std::size_t i = 3; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        const std::string key = words[i].substr(0, equals);
        if (equals == std::string::npos)
            return "joy plug takes KEY=VALUE settings, not \"" + words[i] + "\"";
        const std::string value = words[i].substr(equals + 1);
        std::string refused;
        if (key == "name") {
            lstrcpynA(caps.szPname, toUtf8(unescape(value)).c_str(), sizeof caps.szPname);
        } else if (key == "oem") {
            lstrcpynA(caps.szOEMVxD, toUtf8(unescape(value)).c_str(), sizeof caps.szOEMVxD);
        } else if (key == "mid") {
            refused = readNumber("mid", value, 0, 0xFFFF, caps.wMid, 16);
        } else if (key == "pid") {
            refused = readNumber("pid", value, 0, 0xFFFF, caps.wPid, 16);
        } else if (key == "buttons") {
            refused = readNumber("buttons", value, 0, 32, caps.wNumButtons);
            // The driver's maximum is kept equal to the number present, here and for the axes.
            caps.wMaxButtons = caps.wNumButtons;
        } else if (key == "axes") {
            // Sets the count alone; which of z, r, u and v are reported as present comes from
            // caps=.
            refused = readNumber("axes", value, 0, 6, caps.wNumAxes);
            caps.wMaxAxes = caps.wNumAxes;
        } else if (key == "range") {
            const std::size_t comma = value.find(',');
            if (comma == std::string::npos)
                return "range takes MIN,MAX, not \"" + value + "\"";
            refused = readNumber("the range's minimum", value.substr(0, comma), 0, 0xFFFFFFFFLL, minimum);
            if (refused.empty())
                refused = readNumber("the range's maximum", value.substr(comma + 1), 0, 0xFFFFFFFFLL, maximum);
        } else if (key == "caps") {
            std::istringstream flags(value);
            for (std::string flag; std::getline(flags, flag, ',');) {
                static const struct {
                    const char* name;
                    UINT bit;
                } kFlags[] = {{"z", JOYCAPS_HASZ},       {"r", JOYCAPS_HASR},     {"u", JOYCAPS_HASU},
                              {"v", JOYCAPS_HASV},       {"pov", JOYCAPS_HASPOV}, {"pov4dir", JOYCAPS_POV4DIR},
                              {"povcts", JOYCAPS_POVCTS}};
                bool knownFlag = false;
                for (const auto& entry : kFlags)
                    if (flag == entry.name) {
                        // Flags add up, also across several caps= settings on one line; there is
                        // no way to take one back.
                        caps.wCaps |= entry.bit;
                        knownFlag = true;
                    }
                if (!knownFlag)
                    return "caps takes z, r, u, v, pov, pov4dir and povcts, not \"" + flag + "\"";
            }
        } else {
            return "joy plug has no setting \"" + key + "\" (name, oem, mid, pid, buttons, axes, caps, range)";
        }
        // Catches what readNumber refused in the branches above. The driver has not been called
        // yet, so a refused line plugs nothing in.
        if (!refused.empty())
            return refused;
    }
    caps.wXmin = caps.wYmin = caps.wZmin = caps.wRmin = caps.wUmin = caps.wVmin = minimum;
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = maximum;
    return joysticks_.plug(id, caps) ? std::string() : "the virtual joystick driver refused it";
}
