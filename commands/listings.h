// Two of the texts the host reads to learn what the plug-in offers: the XML manifest
// (Plugin_Manifest) and the command list (Plugin_Commands). Each is built afresh from the
// registries on every Get. (The alias list is the instance table's: registries/instances.h.)
#pragma once

#include "foundation/bstring.h"

// Errors, commands and parameters as XML, in the walk orders of the error and handler
// tables, under an element named `pluginName` (written as given, unescaped).
BString buildManifest(const BString& pluginName);
// The handlers' display names in the handler table's walk order, comma-separated.
BString buildCommandList();

// The manifest's encoders. The first two stop at the first zero unit; controlEscape runs
// over the whole length. Each unit is encoded on its own: surrogate halves are not paired.

// XML's five special characters as entities; every other unit as its UTF-8 bytes, one
// character per byte (so ASCII is unchanged).
BString xmlEscape(const BString& text);
// Space, A-Z, a-z and 0-9 unchanged; every other unit as its UTF-8 bytes in lower-case
// %xx form (a full stop is %2e).
BString percentEncode(const BString& text);
// The control units 7 to 13 as a backslash and one of the letters a b t n v f r.
BString controlEscape(const BString& text);
