// The three texts the host reads to learn what the plug-in offers: the XML manifest
// (Plugin_Manifest), the command list (Plugin_Commands) and the alias list
// (Plugin_Aliases). Each is built afresh from the registries on every Get.
#pragma once

#include "foundation/bstring.h"

// Errors, commands and parameters as XML, in the walk orders of the error and handler tables.
BString buildManifest();
// The handlers' display names in the handler table's walk order, comma-separated.
BString buildCommandList();
// The loaded instances' aliases as stored (trimmed, upper-cased), comma-separated.
BString buildAliasList();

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
