/*
 * Tests how web settings are read from the [Tolvane_settings] section of an INI file.
 * ReadWebSettings layers the file's values over a given WebSettings. LoadWebSettings publishes the
 * result as a shared snapshot that current() returns and publish() can replace. The fixture gives
 * each test a temporary folder, created in SetUp and removed in TearDown. The last two tests rely
 * on call order: a reload happens only when the file's time, size or identity changed since the
 * previous load.
 */
#include "settings/web_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    fs::path dir = fs::temp_directory_path() / ("settings-" + std::to_string(::getpid()));
    fs::path file = dir / "tolvane.ini";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary ofstream is destroyed at the end of the statement, which flushes and closes
    // the file before any read.
    void write(const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(SettingsFile, MissingFileGivesTheDefaults) {
    const WebSettings s = ReadWebSettings((dir / "absent.ini").string(), WebSettings{});
    EXPECT_EQ(s.WebPortNo, 10847);
    EXPECT_EQ(s.WebBranding, "Qor Zorvik LLC");
    EXPECT_EQ(s.WebTheme, "/ui-themes/cupertino/jquery-ui.css");
    EXPECT_EQ(s.WebClientLibrary, "libfbclient.so.2");
    EXPECT_EQ(s.WebRedirect, kDefaultWebRedirect);
    EXPECT_EQ(s.CookiePassPhrase, "");  // the installation's own key serves
}

TEST_F(SettingsFile, PortValues) {
    // A missing key gives the default 10847. A present key that does not parse, or is blank, gives
    // 8888. A hexadecimal value is accepted: 0x2710 reads as 10000.
    const struct { const char* line; int port; } cases[] = {
        {"", 10847}, {"Web_PortNo=9000\n", 9000}, {"Web_PortNo=abc\n", 8888},
        {"Web_PortNo=\n", 8888}, {"Web_PortNo=0x2710\n", 10000},
    };
    for (const auto& c : cases) {
        write(std::string("[Tolvane_settings]\n") + c.line);
        EXPECT_EQ(ReadWebSettings(file.string(), WebSettings{}).WebPortNo, c.port) << c.line;
    }
}

TEST_F(SettingsFile, ValuesAsWrittenAndBlankOnesDefaulted) {
    // A value is kept as written, including the double space inside it. Blank or space-only values
    // fall back to their defaults. An unknown key and keys in another section are ignored.
    write("[Tolvane_settings]\nBranding=Acme  Trading\nWeb_Theme=\nDLL=  \nFirebird_Database=/data/crm.fdb\n"
          "Web_Redirect=https://acme.test/\nOther=1\n[Elsewhere]\nBranding=no\n");
    const WebSettings s = ReadWebSettings(file.string(), WebSettings{});
    EXPECT_EQ(s.WebBranding, "Acme  Trading");
    EXPECT_EQ(s.WebTheme, "/ui-themes/cupertino/jquery-ui.css");
    EXPECT_EQ(s.WebClientLibrary, "libfbclient.so.2");
    EXPECT_EQ(s.WebFirebirdDatabase, "/data/crm.fdb");
    EXPECT_EQ(s.WebRedirect, "https://acme.test/");
}

TEST_F(SettingsFile, AbsentKeysKeepTheirValuesButPortAndBrandingReset) {
    // The file has no keys at all: the database path keeps its starting value, but port and
    // branding return to their defaults anyway.
    WebSettings start;
    start.WebFirebirdDatabase = "/kept.fdb";
    start.WebPortNo = 1234;
    start.WebBranding = "Old";
    write("[Tolvane_settings]\n");
    const WebSettings s = ReadWebSettings(file.string(), start);
    EXPECT_EQ(s.WebFirebirdDatabase, "/kept.fdb");
    EXPECT_EQ(s.WebPortNo, 10847);
    EXPECT_EQ(s.WebBranding, "Qor Zorvik LLC");
}

// Each writer pass sets both fields to the same letter. A reader that sees them differ has read a
// snapshot mixing two loads, which would count as torn.
TEST_F(SettingsFile, ReReadWhileOthersReadGivesWholeSnapshots) {
    write("[Tolvane_settings]\nBranding=A\nFirebird_Database=A\n");
    LoadWebSettings(file.string());
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto s = WebSettings::current();
                if (s->WebBranding != s->WebFirebirdDatabase) ++torn;
            }
        });
    for (int i = 0; i < 200; ++i) {
        const std::string v = (i % 2) ? "A" : "B";
        write("[Tolvane_settings]\nBranding=" + v + "\nFirebird_Database=" + v + "\n");
        LoadWebSettings(file.string());
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(SettingsFile, ReReadOnlyWhenTheFileChanged) {
    // Moving the file time back an hour means the next write gets a clearly different time, even
    // when it happens within the clock's resolution.
    const auto settle = [&] { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1)); };
    write("[Tolvane_settings]\nBranding=Acme\n");
    settle();
    LoadWebSettings(file.string());
    EXPECT_EQ(WebSettings::current()->WebBranding, "Acme");

    // Unchanged: the snapshot stays, even one published by someone else meanwhile.
    auto marked = std::make_shared<WebSettings>(*WebSettings::current());
    marked->WebBranding = "not re-read";
    WebSettings::publish(marked);
    LoadWebSettings(file.string());
    EXPECT_EQ(WebSettings::current()->WebBranding, "not re-read");

    // Edited with the same size, just written: read again.
    write("[Tolvane_settings]\nBranding=Bcme\n");
    LoadWebSettings(file.string());
    EXPECT_EQ(WebSettings::current()->WebBranding, "Bcme");

    // The same size and time, but another file put in its place.
    settle();
    LoadWebSettings(file.string());
    const fs::path other = dir / "new.ini";
    std::ofstream(other) << "[Tolvane_settings]\nBranding=Ccme\n";
    fs::last_write_time(other, fs::last_write_time(file));
    fs::rename(other, file);
    LoadWebSettings(file.string());
    EXPECT_EQ(WebSettings::current()->WebBranding, "Ccme");

    // Removed: the defaults of a file without keys.
    fs::remove(file);
    LoadWebSettings(file.string());
    EXPECT_EQ(WebSettings::current()->WebBranding, "Qor Zorvik LLC");
}

}  // namespace
