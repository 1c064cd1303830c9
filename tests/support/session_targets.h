// The targets a scripted poll session registers, one for each kind that a pass over sticks,
// hat and buttons raises, for the native tests and the Windows ones alike.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct NotifyRegistration {
    const char16_t* event;
    const char16_t* target;
    std::vector<std::pair<std::u16string, std::u16string>> more;  // beyond event and result
};

// onJoyMove "move", onJoyPOV "pov", onJoySingleButton "b3" (button 3), onJoyAnyButton "any",
// onJoyButtonMask "mask", onJoyCombo "combo" (mask 11).
inline const std::vector<NotifyRegistration>& sessionTargets()
{
    static const std::vector<NotifyRegistration> targets{
        {u"onJoyMove", u"move", {}},
        {u"onJoyPOV", u"pov", {}},
        {u"onJoySingleButton", u"b3", {{u"button", u"3"}}},
        {u"onJoyAnyButton", u"any", {}},
        {u"onJoyButtonMask", u"mask", {}},
        {u"onJoyCombo", u"combo", {{u"mask", u"11"}}},
    };
    return targets;
}

}  // namespace testsupport
