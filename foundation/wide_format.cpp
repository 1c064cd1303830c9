// formatWide: a small printf for UTF-16 texts, covering the conversions the plug-in formats
// (record lengths, result codes, masks, XML numbers) with the C runtime's padding rules.
#include "foundation/wide_format.h"

#include <climits>

namespace {

// Counts every unit of the text but stores only those that fit, so the caller learns whether
// the whole text fitted without a second pass.
class Output {
public:
    Output(char16_t* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void put(char16_t unit) { repeat(unit, 1); }

    // Padding is counted arithmetically, so a huge width cannot loop past the capacity.
    void repeat(char16_t unit, std::size_t count)
    {
        const std::size_t room = total_ < capacity_ ? capacity_ - total_ : 0;
        for (std::size_t i = 0; i < count && i < room; ++i)
            buffer_[total_ + i] = unit;
        total_ += count;
    }

    void write(const char16_t* units, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            put(units[i]);
    }

    int finish()
    {
        if (total_ > capacity_ || total_ > static_cast<std::size_t>(INT_MAX))
            return -1;
        if (total_ < capacity_)
            buffer_[total_] = 0;
        return static_cast<int>(total_);
    }

private:
    char16_t* buffer_;
    std::size_t capacity_;
    std::size_t total_ = 0;
};

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;  // -1: none given
    bool shortValue = false;
};

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// A width or precision written in digits; absurd values saturate instead of overflowing.
int readNumber(const char16_t*& cursor)
{
    int value = 0;
    for (; isDigit(*cursor); ++cursor)
        value = value > (INT_MAX - 9) / 10 ? INT_MAX : value * 10 + (*cursor - u'0');
    return value;
}

std::size_t padding(int width, std::size_t used)
{
    return width > 0 && static_cast<std::size_t>(width) > used ? static_cast<std::size_t>(width) - used : 0;
}

void formatInteger(Output& out, const Conversion& options, char16_t type, unsigned int magnitude, bool negative)
{
    const bool isSigned = type == u'd' || type == u'i';
    const bool hex = type == u'x' || type == u'X';
    const char16_t* digitSet = type == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
    const unsigned int base = hex ? 16 : 10;
    const bool nonZero = magnitude != 0;

    char16_t digits[16];
    std::size_t digitCount = 0;
    // An explicit precision of 0 prints no digits at all for the value 0.
    if (magnitude != 0 || options.precision != 0) {
        char16_t reversed[16];
        do {
            reversed[digitCount++] = digitSet[magnitude % base];
            magnitude /= base;
        } while (magnitude != 0);
        for (std::size_t i = 0; i < digitCount; ++i)
            digits[i] = reversed[digitCount - 1 - i];
    }

    char16_t prefix[2];
    std::size_t prefixCount = 0;
    if (negative)
        prefix[prefixCount++] = u'-';
    else if (isSigned && options.plusSign)
        prefix[prefixCount++] = u'+';
    else if (isSigned && options.spaceSign)
        prefix[prefixCount++] = u' ';
    else if (hex && options.alternate && nonZero) {
        prefix[prefixCount++] = u'0';
        prefix[prefixCount++] = type;
    }

    std::size_t zeros = options.precision > 0 && static_cast<std::size_t>(options.precision) > digitCount
                            ? static_cast<std::size_t>(options.precision) - digitCount
                            : 0;
    // The 0 flag pads to the width behind the sign, unless a precision or left alignment rules it out.
    if (options.zeroPad && !options.leftAlign && options.precision < 0)
        zeros = padding(options.width, prefixCount + digitCount);
    const std::size_t spaces = padding(options.width, prefixCount + zeros + digitCount);

    if (!options.leftAlign)
        out.repeat(u' ', spaces);
    out.write(prefix, prefixCount);
    out.repeat(u'0', zeros);
    out.write(digits, digitCount);
    if (options.leftAlign)
        out.repeat(u' ', spaces);
}

void formatText(Output& out, const Conversion& options, const char16_t* text, std::size_t length)
{
    const std::size_t spaces = padding(options.width, length);
    if (!options.leftAlign)
        out.repeat(u' ', spaces);
    out.write(text, length);
    if (options.leftAlign)
        out.repeat(u' ', spaces);
}

// Length of a %s argument, reading no further than the precision allows.
std::size_t textLength(const char16_t* text, int precision)
{
    std::size_t length = 0;
    while ((precision < 0 || length < static_cast<std::size_t>(precision)) && text[length] != 0)
        ++length;
    return length;
}

// Formats the conversion that starts after a '%'; returns the position after it.
const char16_t* formatOne(Output& out, const char16_t* percent, va_list* arguments)
{
    Conversion options;
    const char16_t* cursor = percent + 1;
    for (;; ++cursor) {
        if (*cursor == u'-')
            options.leftAlign = true;
        else if (*cursor == u'0')
            options.zeroPad = true;
        else if (*cursor == u'+')
            options.plusSign = true;
        else if (*cursor == u' ')
            options.spaceSign = true;
        else if (*cursor == u'#')
            options.alternate = true;
        else
            break;
    }
    if (*cursor == u'*') {
        ++cursor;
        const int width = va_arg(*arguments, int);
        // A negative width argument means left alignment with its magnitude.
        if (width < 0) {
            options.leftAlign = true;
            options.width = width == INT_MIN ? INT_MAX : -width;
        } else {
            options.width = width;
        }
    } else {
        options.width = readNumber(cursor);
    }
    if (*cursor == u'.') {
        ++cursor;
        if (*cursor == u'*') {
            ++cursor;
            const int precision = va_arg(*arguments, int);
            options.precision = precision < 0 ? -1 : precision;  // negative: as if none was given
        } else {
            options.precision = readNumber(cursor);
        }
    }
    if (*cursor == u'h') {
        options.shortValue = true;
        ++cursor;
    } else if (*cursor == u'l') {
        ++cursor;
    }

    const char16_t type = *cursor;
    switch (type) {
    case u'd':
    case u'i': {
        int value = va_arg(*arguments, int);
        if (options.shortValue)
            value = static_cast<short>(value);
        const unsigned int magnitude =
            value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
        formatInteger(out, options, type, magnitude, value < 0);
        break;
    }
    case u'u':
    case u'x':
    case u'X': {
        unsigned int value = va_arg(*arguments, unsigned int);
        if (options.shortValue)
            value = static_cast<unsigned short>(value);
        formatInteger(out, options, type, value, false);
        break;
    }
    case u's': {
        const char16_t* text = va_arg(*arguments, const char16_t*);
        if (text == nullptr)
            text = u"(null)";
        formatText(out, options, text, textLength(text, options.precision));
        break;
    }
    case u'c': {
        const char16_t unit = static_cast<char16_t>(va_arg(*arguments, int));
        formatText(out, options, &unit, 1);
        break;
    }
    case u'%': out.put(u'%'); break;
    default:
        // Not a conversion this formatter knows: keep the text as written, and stop at the
        // end of the format rather than beyond it.
        out.write(percent, static_cast<std::size_t>(cursor - percent));
        return cursor;
    }
    return cursor + 1;
}

}

int formatWide(char16_t* buffer, std::size_t capacity, const char16_t* format, va_list arguments)
{
    Output out(buffer, capacity);
    va_list copy;
    va_copy(copy, arguments);
    for (const char16_t* cursor = format != nullptr ? format : u""; *cursor != 0;) {
        if (*cursor == u'%') {
            cursor = formatOne(out, cursor, &copy);
        } else {
            out.put(*cursor);
            ++cursor;
        }
    }
    va_end(copy);
    return out.finish();
}
