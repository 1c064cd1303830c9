// A request's header and its record of the reply name and the argument pairs.
#include "tests/support/request_text.h"

#include "host/field_record.h"

namespace testsupport {

std::u16string request(const std::u16string& alias, const std::u16string& command, const std::u16string& reply,
                       const std::vector<std::pair<std::u16string, std::u16string>>& arguments)
{
    std::vector<std::u16string> fields{reply};
    for (const auto& [name, value] : arguments) {
        fields.push_back(name);
        fields.push_back(value);
    }
    return alias + u"." + command + u"," + host::encodeFields(fields);
}

}  // namespace testsupport
