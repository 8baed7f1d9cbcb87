/*
 * Turns SQL with :NAME parameters into positional '?' form in one pass. parseSql copies quoted
 * texts, quoted identifiers, comments and bracketed parts verbatim, and for each placeholder
 * records the index of its distinct upper-cased name. NameHash and NameEqual fold ASCII case the
 * same way, so a hashed container can look names up by string_view without making an upper-cased
 * copy.
 */
#include "platform/data/sql_params.h"

namespace data {

std::string upperName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

namespace {
// Folds only ASCII a-z, so other bytes, such as those of UTF-8 sequences, compare and hash
// unchanged.
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
}  // namespace

// Hashes the upper-cased bytes, xor and then multiply for each byte, so two names that NameEqual
// treats as equal always hash alike, as transparent unordered lookups require.
size_t NameHash::operator()(std::string_view s) const noexcept {
    size_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(upper(c))) * 1099511628211ull;
    return h;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

namespace {
bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '$'; }
}  // namespace

ParsedSql parseSql(std::string_view s) {
    ParsedSql out;
    out.sql.reserve(s.size());
    size_t i = 0;
    auto copyUntil = [&](size_t end) {
        out.sql.append(s.substr(i, end - i));
        i = end;
    };
    while (i < s.size()) {
        const char c = s[i];
        // A doubled quote inside continues the quoted part, so 'it''s' is copied whole; an
        // unclosed quote copies the rest of the text.
        if (c == '\'' || c == '"') {                       // literal or quoted identifier
            size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) { j += 2; continue; }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > s.size()) j = s.size();
            copyUntil(j);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            size_t j = s.find('\n', i);
            copyUntil(j == std::string_view::npos ? s.size() : j);
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            copyUntil(j == std::string_view::npos ? s.size() : j + 2);
        } else if (c == '[') {
            size_t j = s.find(']', i);
            copyUntil(j == std::string_view::npos ? s.size() : j + 1);
        } else if (c == ':' && i + 1 < s.size() && nameStart(s[i + 1]) && (i == 0 || s[i - 1] != ':')) {
            size_t j = i + 1;
            while (j < s.size() && nameChar(s[j])) ++j;
            const std::string name = upperName(s.substr(i + 1, j - i - 1));
            size_t idx = 0;
            while (idx < out.names.size() && out.names[idx] != name) ++idx;
            if (idx == out.names.size()) out.names.push_back(name);
            out.slots.push_back(idx);
            out.sql += '?';
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

}  // namespace data
