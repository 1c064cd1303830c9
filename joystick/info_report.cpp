// Builds the getInfo report; see info_report.h.
#include "joystick/info_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "joystick/poll_decisions.h"

namespace {

template <typename... Arguments>
void appendFormat(BString& report, const char16_t* format, Arguments... arguments)
{
    BString piece;
    piece.Format(format, arguments...);
    report.Append(piece);
}

// The platform's name arrays are zero-terminated only when the name is shorter than the
// array, so the name ends at the first zero or at the end of the array.
BString boundedName(const char* name, int size)
{
    const char* end = std::find(name, name + size, '\0');
    return BString(std::string(name, end).c_str());
}

// Names go inside quoted attributes; a driver name with an apostrophe or an ampersand
// would otherwise make the whole report unreadable to an XML parser. Of the control
// characters XML admits only tab, line feed and carriage return, which a parser would turn
// into blanks inside an attribute unless they are written as references; the others it
// admits in no form, so each becomes a question mark, as a character the code page lacks
// does.
void appendEscaped(BString& report, const BString& text)
{
    for (int i = 0; i < text.Length(); ++i) {
        const char16_t unit = text.GetAt(i);
        switch (unit) {
        case u'&': report.Append(u"&amp;"); break;
        case u'<': report.Append(u"&lt;"); break;
        case u'>': report.Append(u"&gt;"); break;
        case u'\'': report.Append(u"&apos;"); break;
        case u'"': report.Append(u"&quot;"); break;
        case u'\t': report.Append(u"&#9;"); break;
        case u'\n': report.Append(u"&#10;"); break;
        case u'\r': report.Append(u"&#13;"); break;
        default: report.AppendChar(unit < u' ' ? u'?' : unit); break;
        }
    }
}

void appendNameAttribute(BString& report, const char16_t* opening, const char* name, int size)
{
    report.Append(opening);
    appendEscaped(report, boundedName(name, size));
    report.Append(u"' ");
}

void appendElement(BString& report, int id, const JoystickCapabilities& caps, int padSlot)
{
    static const struct {
        const char16_t* format;
        std::uint32_t bit;
    } kFlags[] = {
        {u"hasz='%d' ", kCapsHasZ},
        {u"hasr='%d' ", kCapsHasR},
        {u"hasu='%d' ", kCapsHasU},
        {u"hasv='%d' ", kCapsHasV},
        {u"haspov='%d' ", kCapsHasPov},
        {u"haspov4dir='%d' ", kCapsPov4Dir},
        {u"haspovcts='%d' ", kCapsPovContinuous},
    };
    static const struct {
        const char16_t* format;
        std::uint32_t JoystickCapabilities::*min;
        std::uint32_t JoystickCapabilities::*max;
    } kRanges[] = {
        {u"x='%d,%d' ", &JoystickCapabilities::xMin, &JoystickCapabilities::xMax},
        {u"y='%d,%d' ", &JoystickCapabilities::yMin, &JoystickCapabilities::yMax},
        {u"z='%d,%d' ", &JoystickCapabilities::zMin, &JoystickCapabilities::zMax},
        {u"r='%d,%d' ", &JoystickCapabilities::rMin, &JoystickCapabilities::rMax},
        {u"u='%d,%d' ", &JoystickCapabilities::uMin, &JoystickCapabilities::uMax},
        {u"v='%d,%d' ", &JoystickCapabilities::vMin, &JoystickCapabilities::vMax},
    };

    report.Append(u"<joystick ");
    appendFormat(report, u"id='%d' ", id);
    appendNameAttribute(report, u"name='", caps.productName, JoystickCapabilities::kProductNameSize);
    appendNameAttribute(report, u"oem='", caps.oemName, JoystickCapabilities::kOemNameSize);
    appendFormat(report, u"mid='%08X' ", static_cast<unsigned>(caps.manufacturerId));
    appendFormat(report, u"pid='%08X' ", static_cast<unsigned>(caps.productId));
    appendFormat(report, u"axes='%d' ", asSigned32(caps.numAxes));
    appendFormat(report, u"maxaxes='%d' ", asSigned32(caps.maxAxes));
    appendFormat(report, u"buttons='%d' ", asSigned32(caps.numButtons));
    appendFormat(report, u"maxbuttons='%d' ", asSigned32(caps.maxButtons));
    for (const auto& flag : kFlags)
        appendFormat(report, flag.format, (caps.capabilityFlags & flag.bit) != 0 ? 1 : 0);
    for (const auto& range : kRanges)
        appendFormat(report, range.format, asSigned32(caps.*range.min), asSigned32(caps.*range.max));
    if (padSlot >= 0)
        appendFormat(report, u"xinput='%d' ", padSlot);
    report.Append(u"/>\n");
}

}  // namespace

BString buildInfoReport(JoystickDevice& device, int deviceCount, bool pairFirst)
{
    struct Listed {
        int id;
        JoystickCapabilities caps;
    };
    std::vector<Listed> listed;
    JoystickReading readings[kStateSlots] = {};
    std::uint32_t answered = 0;
    for (int id = 0; id < deviceCount; ++id) {
        JoystickReading reading{};
        JoystickCapabilities caps{};
        if (!device.readPosition(id, reading))
            continue;
        if (id < kStateSlots) {
            readings[id] = reading;
            answered |= std::uint32_t{1} << id;
        }
        if (device.readCapabilities(id, caps))
            listed.push_back(Listed{id, caps});
    }
    if (pairFirst && device.preparePads()) {
        device.probePads();
        device.pairPads(JoysticksSeen{answered, 0, readings, std::min(deviceCount, kStateSlots), true});
    }
    BString report(u"<joysticks>\n");
    for (const Listed& joystick : listed)
        appendElement(report, joystick.id, joystick.caps, device.pairedPad(joystick.id));
    report.Append(u"</joysticks>");
    return report;
}
