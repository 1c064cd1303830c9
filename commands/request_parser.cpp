// Parsing runs on the host's calling thread before the handler is chosen; it trusts
// nothing in the request: the header scan stops at a zero unit, and the record decoder
// stays inside the recorded length however the counts lie.
#include "commands/request_parser.h"

#include <utility>

#include "messaging/field_record.h"
#include "platform/sys_string.h"
#include "platform/white_space.h"
#include "registries/global_registries.h"

namespace {

// The header ends at the first zero unit. A system string always has one after its last
// unit; the recorded length is checked as well, so the scan never relies on that alone.
class HeaderScanner {
public:
    HeaderScanner(const char16_t* text, int length) : text_(text), length_(length) {}

    int position() const { return position_; }

    void skipWhiteSpace()
    {
        while (!atEnd() && isWideSpace(text_[position_]))
            ++position_;
    }

    // The units up to `stop` or the end; steps over `stop` when it was found.
    BString takeUntil(char16_t stop)
    {
        const int start = position_;
        while (!atEnd() && text_[position_] != stop)
            ++position_;
        BString piece(text_ + start, position_ - start);
        if (!atEnd())
            ++position_;
        return piece;
    }

private:
    bool atEnd() const { return position_ >= length_ || text_[position_] == 0; }

    const char16_t* text_;
    int length_;
    int position_ = 0;
};

}

ParsedRequest parseRequest(const char16_t* request, CommandRequest& into)
{
    ParsedRequest parsed;
    const char16_t* text = request != nullptr ? request : u"";
    const int length = request != nullptr ? static_cast<int>(sysStringLen(request)) : 0;

    HeaderScanner scanner(text, length);
    scanner.skipWhiteSpace();
    parsed.alias = scanner.takeUntil(u'.');
    parsed.command = scanner.takeUntil(u',');
    scanner.skipWhiteSpace();

    FieldList fields;
    if (request != nullptr)
        DecodeFields(request, scanner.position(), fields);
    into.replyName = fields.PopFront();
    while (!fields.IsEmpty()) {
        const BString key = normaliseKey(fields.PopFront());
        BString value = fields.PopFront();
        MutexLock lock(into.arguments.mutex());
        into.arguments.setAt(key, std::move(value));
    }
    return parsed;
}

BString expandPathAliases(const BString& text)
{
    BString expanded(text);
    pathAliasTable->walkCopies([](const TextTable::TableNode& node) { return std::make_pair(node.key, node.value); },
                               [&](const std::pair<BString, BString>& alias) {
                                   const BString& name = alias.first;
                                   const BString& path = alias.second;
                                   const int n = name.Length();
                                   if (text.Left(n).CompareNoCase(name) != 0)
                                       return true;
                                   const BString remainder = text.Mid(n);
                                   // One separator at most: none is added next to an existing one, and none removed.
                                   const bool needsSeparator =
                                       path.GetAt(path.Length() - 1) != u'\\' && remainder.GetAt(0) != u'\\';
                                   expanded = path;
                                   if (needsSeparator)
                                       expanded += u"\\";
                                   expanded += remainder;
                                   return false;
                               });
    return expanded;
}
