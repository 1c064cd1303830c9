// Field records as the host reads them in the plug-in's results and messages and writes
// them in requests and path aliases: a ten-digit count, then each field as a ten-digit
// length and its units.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

std::u16string encodeFields(const std::vector<std::u16string>& fields);
// The fields of a well-formed record; nothing when `record` is not one (a number that is
// not ten digits, a field running past the end, units left over).
std::optional<std::vector<std::u16string>> decodeFields(const std::u16string& record);

}  // namespace host
