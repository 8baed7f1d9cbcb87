#pragma once
// Named parameters in SQL text: ":NAME" becomes "?". Names are matched without regard to case
// and may repeat; quoted texts, quoted identifiers, comments and [..] array subscripts are left
// as they are.
#include <string>
#include <string_view>
#include <vector>

namespace data {

struct ParsedSql {
    std::string sql;                      // the text with "?" in place of each ":NAME"
    std::vector<std::string> names;       // distinct names, upper case, in order of first use
    std::vector<size_t> slots;            // for each "?", the index into names
};

ParsedSql parseSql(std::string_view sql);

// Upper-case form used for matching names (ASCII letters only).
std::string upperName(std::string_view name);

// Hash and equality of names without regard to (ASCII) case, for lookups without copies.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

}  // namespace data
