#include "platform/data/backend.h"

namespace data::backend {

namespace {
void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}
}  // namespace

std::string scrubMessage(std::string message, const std::vector<Value>& params) {
    for (const Value& v : params) {
        if (v.isNull()) continue;
        const std::string text = v.asString();
        if (text.size() >= 3) {
            replaceAll(message, text, "***");
        } else if (!text.empty()) {
            replaceAll(message, "\"" + text + "\"", "\"***\"");
            replaceAll(message, "'" + text + "'", "'***'");
        }
    }
    std::string out;
    out.reserve(message.size());
    for (char c : message)
        if (c != '\0') out += c;
    return out;
}

}  // namespace data::backend
