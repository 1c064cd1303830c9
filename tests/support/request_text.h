// Request texts as a host writes them for Dispatch and DispatchSync, for the native tests
// and the Windows ones alike. Their records come from the host's encoder (host/), kept
// apart from the plug-in's own, so that each checks the other.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// alias "." command "," record(reply, name1, value1, ...).
std::u16string request(const std::u16string& alias, const std::u16string& command, const std::u16string& reply = u"",
                       const std::vector<std::pair<std::u16string, std::u16string>>& arguments = {});

}  // namespace testsupport
