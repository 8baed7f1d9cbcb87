#include "library/key_lookup.h"

#include <set>

std::string RightTrimmed(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::map<std::string, std::vector<data::Value>> LookUpByKeys(data::Query& q, const std::string& statement,
                                                             const std::vector<std::string>& keys) {
    std::set<std::string> wanted;
    for (const auto& k : keys)
        if (!RightTrimmed(k).empty()) wanted.insert(RightTrimmed(k));
    std::map<std::string, std::vector<data::Value>> found;
    auto next = wanted.begin();
    while (next != wanted.end()) {
        // A full batch keeps one statement text (and so one prepared statement); the last one is padded.
        std::vector<std::string> batch;
        for (; next != wanted.end() && batch.size() < kKeysPerStatement; ++next) batch.push_back(*next);
        const size_t slots = wanted.size() <= kKeysPerStatement ? batch.size() : kKeysPerStatement;
        std::string list;
        for (size_t i = 0; i < slots; ++i) list += (i ? ", :K" : ":K") + std::to_string(i);
        std::string sql = statement;
        sql.replace(sql.find("%s"), 2, list);
        q.setSql(sql);
        for (size_t i = 0; i < slots; ++i) q.param("K" + std::to_string(i), batch[std::min(i, batch.size() - 1)]);
        for (q.open(); !q.eof(); q.next()) {
            std::vector<data::Value> values;
            for (size_t c = 1; c < q.fieldCount(); ++c) values.push_back(q.field(c).value());
            found.emplace(RightTrimmed(q.field(size_t{0}).asString()), std::move(values));
        }
        q.close();
    }
    return found;
}
