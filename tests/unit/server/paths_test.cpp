/*
 * Checks four small helpers, each test on its own. CheckPathDelimiter adds or removes one trailing
 * separator. executableFolder can be redirected by an environment variable. serviceUnitText builds
 * the text of a service unit, and installService refuses a name that looks like a path.
 * IsMobileUserAgent sorts user-agent strings. Only the Folders test touches process state, and it
 * unsets its variable before it returns.
 */
#include "settings/paths.h"
#include "platform/os/folders.h"
#include "platform/os/service.h"
#include "settings/server_controller.h"
#include "server/user_agent.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckPathDelimiter, Modes) {
    // Mode 0 appends '/' unless the path already ends in '/' or '\'. Mode 1 drops exactly one
    // trailing separator, so "/data/reports//" keeps one slash. Trailing spaces are trimmed first
    // in both modes. Empty input stays empty, and an unknown mode such as 7 returns the path
    // unchanged.
    const struct { const char* in; int mode; const char* out; } cases[] = {
        {"", 0, ""}, {"", 1, ""},
        {"/data/reports", 0, "/data/reports/"}, {"/data/reports/", 0, "/data/reports/"},
        {"C:\\Reports", 0, "C:\\Reports/"}, {"C:\\Reports\\", 0, "C:\\Reports\\"},
        {"/data/reports/", 1, "/data/reports"}, {"/data/reports//", 1, "/data/reports/"},
        {"/data/reports", 1, "/data/reports"}, {"D:\\Reports\\", 1, "D:\\Reports"},
        {"/data/x  ", 0, "/data/x/"}, {"/data/x/  ", 1, "/data/x"},
        {"/data/x", 7, "/data/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckPathDelimiter(c.in, c.mode), c.out) << c.in << " " << c.mode;
}

TEST(Folders, ExecutableFolderEndsWithSlashAndHonoursOverride) {
    EXPECT_EQ(os::executableFolder().back(), '/');
    ::setenv("TEST_HOME_FOLDER", "/opt/app", 1);
    EXPECT_EQ(os::executableFolder("TEST_HOME_FOLDER"), "/opt/app/");
    ::unsetenv("TEST_HOME_FOLDER");
}

TEST(Service, UnitTextQuotesPathsAndRefusesOddNames) {
    // The executable path and the environment entry contain a space, so the expected lines quote
    // them; the description is expected unquoted.
    const std::string text = os::serviceUnitText({"QorTolvane", "Qor Zorvik Tolvane", "/opt/my app/server",
                                                  "/opt/my app", "", {"TOLVANE_HOME=/opt/my app"}});
    EXPECT_NE(text.find("Environment=\"TOLVANE_HOME=/opt/my app\"\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"/opt/my app/server\"\n"), std::string::npos);
    EXPECT_NE(text.find("Description=Qor Zorvik Tolvane\n"), std::string::npos);
    // The name holds "../", and the call must throw runtime_error rather than install under the
    // given folder.
    EXPECT_THROW(os::installService({"../etc/evil", "", "/bin/true", "/", ""}, "/tmp"), std::runtime_error);
}

TEST(MobileUser, PhonesAndTabletsByTheirUserAgent) {
    // Tablets and iPods count as mobile, and "android" is matched in lower case; a desktop Linux
    // agent and an empty string do not count.
    const struct { const char* agent; bool mobile; } cases[] = {
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", true},
        {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X)", true},
        {"Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)", true},
        {"Mozilla/5.0 (Linux; android 14; Pixel 8)", true},
        {"Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMobileUserAgent(c.agent), c.mobile) << c.agent;
}

}  // namespace
