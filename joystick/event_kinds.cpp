// Finding an event kind by the host's name, and the list of names; see event_kinds.h.
#include "joystick/event_kinds.h"

const EventKind* findEventKind(const BString& event)
{
    BString key(event);
    key.Trim();
    for (const EventKind& kind : kEventKinds) {
        // Folding A-Z alone, as upper-casing the key and comparing exactly would.
        if (key.CompareNoCase(kind.name) == 0)
            return &kind;
    }
    return nullptr;
}

BString eventNameList()
{
    BString names;
    for (const EventKind& kind : kEventKinds) {
        if (!names.IsEmpty())
            names.Append(u",");
        names.Append(kind.name);
    }
    return names;
}
