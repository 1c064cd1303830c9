// BString: the one string type. A UTF-16 system string (so text from and to the host needs
// no conversion) plus an 8-bit copy in the ANSI code page made on demand for platform calls.
// Every other layer builds on it; nothing here locks, so one object belongs to one thread.
#pragma once

#include <cstdarg>

#include "platform/sys_string.h"

class BString {
public:
    BString();
    BString(const BString& other);
    BString(BString&& other) noexcept;
    explicit BString(const char* narrow);
    // Null gives an empty string; a negative length means "up to the first zero unit".
    BString(const char16_t* wide, int length = -1);
    BString(char16_t repeated, int count);
    ~BString();

    BString& operator=(const BString& other) { return Assign(other); }
    BString& operator=(BString&& other) noexcept;

    int Length() const;
    bool IsEmpty() const { return Length() == 0; }
    // Never null; a zero unit always follows the last character. Valid until the next change.
    const char16_t* Wide() const { return wide_; }
    // The zero-terminated ANSI copy, made on first use and kept until the text changes.
    const char* Narrow() const;
    // Byte length of Narrow() without its terminator (making the copy when there is none).
    int NarrowLength() const;
    // 0 when the index is outside the string.
    char16_t GetAt(int index) const;
    // Writes one unit inside the string; writing the unit already there changes nothing.
    void SetAt(int index, char16_t unit);

    BString& Assign(const BString& other);
    BString& Assign(const char* narrow);
    BString& Assign(const char16_t* wide);
    BString& Empty();
    BString& Append(const BString& other);
    BString& Append(const char* narrow);
    BString& Append(const char16_t* wide);
    // Appends exactly `length` units, zero units included.
    BString& Append(const char16_t* wide, int length);
    BString& AppendChar(char16_t unit);
    BString& AppendChar(char unit) { return AppendChar(static_cast<char16_t>(static_cast<unsigned char>(unit))); }

    // Takes ownership of a system string (null counts as empty); the caller must not free it.
    void Attach(SysString string);
    // Gives the system string away; this object is left empty and usable.
    SysString Detach();
    // Gives the system string to a variable of the host's and frees the one it held: how
    // Get and DispatchSync hand back text. This object is left empty and usable.
    void DetachInto(SysString* variable);

    // wcscmp semantics: 0, or -1/1 by the first differing unit (unsigned). Null equals empty.
    int Compare(const BString& other) const;
    int Compare(const char16_t* other) const;
    // As Compare with only A-Z folded to a-z; nonzero results are the folded difference.
    int CompareNoCase(const BString& other) const;
    int CompareNoCase(const char16_t* other) const;

    int Find(const char16_t* substring) const;
    BString Left(int count) const;
    BString Right(int count) const;
    BString Mid(int start, int count) const;
    BString Mid(int start) const;

    // Only the ASCII letters change case; no locale is consulted.
    BString& MakeUpper();
    BString& MakeLower();
    BString& Trim();

    // The C runtime's wide printf family for %d %u %x %X %s %c (with flags and widths); %s
    // and %c take wide (char16_t) arguments. A null format gives an empty string.
    BString& Format(const char16_t* format, ...);
    BString& FormatV(const char16_t* format, va_list arguments);

    // Convenience for building texts; equal to Append.
    BString& operator+=(const BString& other) { return Append(other); }
    BString& operator+=(const char16_t* other) { return Append(other); }
    BString& operator+=(const char* other) { return Append(other); }

    bool operator==(const BString& other) const { return Compare(other) == 0; }
    bool operator!=(const BString& other) const { return Compare(other) != 0; }

private:
    // Keeps the first min(old, length) units, puts a zero unit after the new end and drops
    // the narrow copy. A resize to the current length does nothing.
    void resize(int length);
    void discardNarrow() const;
    // A moved-from object holds a shared static empty string that is never freed or resized.
    bool ownsWide() const;
    // Frees the current system string (when owned) and the narrow copy, then holds `fresh`.
    void replaceWide(SysString fresh);

    SysString wide_;
    mutable char* narrow_ = nullptr;
    mutable int narrowLength_ = 0;
};

BString operator+(const BString& left, const BString& right);
BString operator+(const BString& left, const char* right);
BString operator+(const char* left, const BString& right);
BString operator+(const BString& left, const char16_t* right);

// Reads a signed decimal number the way C's atol does: leading white space, one optional
// sign, then digits up to the first other character; no digits give 0. Values beyond the
// 32-bit range are clamped to it, as strtol does, instead of wrapping.
long parseLong(const char* text);
long parseLong(const BString& text);
