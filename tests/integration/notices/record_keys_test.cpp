// Record keys: GUID texts in both forms.
#include "library/record_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Fifty rounds check both forms: NewGuidString gives 36 characters with dashes at 8, 13, 18 and 23
// around 32 upper-case hex digits, and NewGuidKey gives the same 32 digits with no dashes.
TEST(RecordKeys, GuidTextsInBothForms) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string s = NewGuidString(), k = NewGuidKey();
        ASSERT_EQ(s.size(), 36u);
        for (std::size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(s[p], '-') << s;
        std::string digits = s;
        std::erase(digits, '-');
        EXPECT_EQ(digits.size(), 32u) << s;
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
        ASSERT_EQ(k.size(), 32u);
        EXPECT_EQ(k.find_first_not_of("0123456789ABCDEF"), std::string::npos) << k;
        // One set holds both forms across all rounds, so any repeated text makes an insert fail.
        EXPECT_TRUE(seen.insert(s).second && seen.insert(k).second);
    }
}

}  // namespace
