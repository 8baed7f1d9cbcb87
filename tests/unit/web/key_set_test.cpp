#include "platform/web/controls/key_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

TEST(KeySet, AgreesWithAStandardSetThroughGrowthAndClears) {
    web::KeySet keys;
    std::unordered_set<std::string> expected;
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const int n = 1 + static_cast<int>(rng() % 600);
        for (int i = 0; i < n; ++i) {
            std::string k = (i % 97 == 0) ? std::string() : "C" + std::to_string(rng() % 800);
            keys.insert(k);
            expected.insert(k);
        }
        EXPECT_EQ(keys.size(), expected.size());
        for (int i = 0; i < 800; ++i) {
            const std::string k = "C" + std::to_string(i);
            EXPECT_EQ(keys.contains(k), expected.count(k) > 0) << k;
        }
        EXPECT_TRUE(keys.contains(""));
        EXPECT_FALSE(keys.contains("C"));
        keys.clear();
        expected.clear();
        EXPECT_EQ(keys.size(), 0u);
        EXPECT_FALSE(keys.contains("C1"));
        EXPECT_FALSE(keys.contains(""));
    }
}
