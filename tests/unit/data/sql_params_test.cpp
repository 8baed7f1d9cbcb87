#include "platform/data/sql_params.h"

#include <gtest/gtest.h>

TEST(SqlParams, NamesAreCaseInsensitiveAndRepeatable) {
    const auto p = data::parseSql("SELECT * FROM T WHERE A = :Code OR B = :CODE AND C = :other");
    EXPECT_EQ(p.sql, "SELECT * FROM T WHERE A = ? OR B = ? AND C = ?");
    EXPECT_EQ(p.names, (std::vector<std::string>{"CODE", "OTHER"}));
    EXPECT_EQ(p.slots, (std::vector<size_t>{0, 0, 1}));
}

TEST(SqlParams, QuotedTextCommentsAndSubscriptsAreLeftAlone) {
    const struct { const char* in; const char* out; size_t params; } cases[] = {
        {"SELECT ':X', 'it''s :Y' FROM T WHERE A = :Z", "SELECT ':X', 'it''s :Y' FROM T WHERE A = ?", 1},
        {"SELECT \"A:B\" FROM T -- :C\nWHERE A = :D", "SELECT \"A:B\" FROM T -- :C\nWHERE A = ?", 1},
        {"SELECT /* :E */ A.V[1], A.V[1:13] FROM T WHERE X = :F", "SELECT /* :E */ A.V[1], A.V[1:13] FROM T WHERE X = ?", 1},
        {"SELECT CAST(A AS VARCHAR(10)) FROM T WHERE B=:G1", "SELECT CAST(A AS VARCHAR(10)) FROM T WHERE B=?", 1},
        {"SELECT 'unterminated :H", "SELECT 'unterminated :H", 0},
    };
    for (const auto& c : cases) {
        const auto p = data::parseSql(c.in);
        EXPECT_EQ(p.sql, c.out);
        EXPECT_EQ(p.slots.size(), c.params) << c.in;
    }
}
