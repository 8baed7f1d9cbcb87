#include "platform/data/backend.h"

#include "platform/data/error.h"

#include <cmath>

namespace data::backend {

namespace {
void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}
}  // namespace

void checkNumbers(const std::vector<Value>& params) {
    static const double limit = std::pow(10.0, kMaxWholeDigits);
    const auto refuse = [](size_t i, const std::string& what) {
        throw Error("parameter " + std::to_string(i + 1) + " " + what + ": it is not written");
    };
    const auto check = [&](size_t i, double v) {
        if (std::isnan(v)) refuse(i, "is not a number (NaN)");
        if (std::isinf(v)) refuse(i, "is infinite");
        if (std::fabs(v) >= limit)
            refuse(i, "has more than " + std::to_string(kMaxWholeDigits) + " digits before the point");
    };
    for (size_t i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        if (v.kind() == Value::Kind::Double) check(i, v.real());
        else if (v.kind() == Value::Kind::Array)
            for (double e : v.array()) check(i, e);
    }
}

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
