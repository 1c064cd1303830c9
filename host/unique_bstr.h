// UniqueBstr: owns one system string (BSTR), the type the plug-in's Get, Dispatch and
// DispatchSync take and hand back, and frees it when it goes. Move-only.
#pragma once

#include <string>

#include <windows.h>
#include <oleauto.h>

#include "platform/unique_value.h"

namespace host {

void freeBstr(BSTR text);

class UniqueBstr : public UniqueValue<BSTR, freeBstr> {
public:
    UniqueBstr() = default;
    using UniqueValue::UniqueValue;
    // A new system string of exactly `text`'s units, zero units included: a request is
    // passed at its full length, not cut at its first zero.
    explicit UniqueBstr(const std::u16string& text);

    // Frees the string held and gives the location for an out-parameter to fill.
    BSTR* put()
    {
        reset();
        return location();
    }
    // The location with the string still in it, for a callee that may keep or replace it
    // (a host may pass DispatchSync a result variable that already holds a string).
    BSTR* addressOf() { return location(); }

    // The units held; a null string reads as empty, as the host interface treats it.
    std::u16string text() const;
};

}  // namespace host
