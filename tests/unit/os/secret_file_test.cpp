#include "platform/os/secret_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

TEST(SecretFile, MadeOnceReadableByItsOwnerOnlyAndKept) {
    const auto dir = std::filesystem::temp_directory_path() / ("secret-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string file = (dir / "sub" / "cookie.key").string();

    // Started together, all end up with the one secret.
    std::vector<std::string> seen(6);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s, &file] { s = os::readOrCreateSecret(file); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen[0].size(), 64u);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(os::readOrCreateSecret(file), seen[0]);  // a restart keeps it
    EXPECT_NE(os::readOrCreateSecret((dir / "other.key").string()), seen[0]);
    std::filesystem::remove_all(dir);
}

}  // namespace
