// Parsing runs on the host's calling thread before the handler is chosen; it trusts
// nothing in the request: the header scan stops at a zero unit, and the record decoder
// stays inside the recorded length however the counts lie.
#include "commands/request_parser.h"

#include "boundary/global_registries.h"
#include "messaging/field_record.h"
#include "platform/sys_string.h"
#include "platform/white_space.h"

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
        TableLock lock(into.arguments.mutex());
        into.arguments.setAt(key, std::move(value));
    }
    return parsed;
}

BString expandPathAliases(const BString& text)
{
    // Each step copies the alias out under the table's mutex; the comparison runs outside it.
    TextTable::Position position;
    {
        TableLock lock(pathAliasTable->mutex());
        position = pathAliasTable->startPosition();
    }
    while (position != nullptr) {
        BString name;
        BString path;
        {
            TableLock lock(pathAliasTable->mutex());
            const TextTable::TableNode* node = pathAliasTable->getNext(position);
            if (node == nullptr)
                break;
            name = node->key;
            path = node->value;
        }
        const int n = name.Length();
        if (text.Left(n).CompareNoCase(name) != 0)
            continue;
        const BString remainder = text.Mid(n);
        // One separator at most: none is added next to an existing one, and none removed.
        const bool needsSeparator = path.GetAt(path.Length() - 1) != u'\\' && remainder.GetAt(0) != u'\\';
        BString expanded(path);
        if (needsSeparator)
            expanded += u"\\";
        expanded += remainder;
        return expanded;
    }
    return text;
}
