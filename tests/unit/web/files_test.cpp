/*
 * Checks file-related helpers: upload names reduced to a bare base name, static file lookup kept
 * inside one root with some paths refused, and the choice of response encoding from
 * Accept-Encoding. It also covers the pickers' date and time parsing, the configurable
 * process-wide date format, and compression whose output must inflate back with zlib.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

#include "platform/web/http/compression.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/http/static_files.h"
#include "platform/web/pages/upload.h"

using namespace web;

TEST(Files, UploadNamesAreReducedToABaseName) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"},     {"C:\\Users\\ann\\q.docx", "q.docx"},
        {"../../etc/passwd", "passwd"},   {"..", "upload"},
        {"", "upload"},                   {"dir/", "upload"},
        {"a\x01:b.txt", "ab.txt"},        {" name. ", "name"},
    };
    // Both slash and backslash separate directories, and names that reduce to nothing, "..", or
    // end in a slash become "upload". Control bytes and ":" are removed, and surrounding spaces
    // and trailing dots trimmed.
    for (auto [in, out] : cases) EXPECT_EQ(baseName(in), out) << in;
}

TEST(Files, StaticFilesStayInsideTheRoot) {
    auto root = std::filesystem::temp_directory_path() / ("web-static-test-" + std::to_string(::getpid()));
    // Removes whatever an earlier run with the same pid left behind before building the tree.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "www" / "css");
    std::ofstream(root / "www" / "css" / "a.css") << "body{}";
    std::ofstream(root / "secret.txt") << "x";
    // link.txt points outside the root, while layout.txt points inside it at a refused report
    // file. Both are expected refused, so a link cannot reach what a direct path cannot.
    std::filesystem::create_symlink(root / "secret.txt", root / "www" / "link.txt");
    std::filesystem::create_directories(root / "www" / "files" / "reports");
    std::ofstream(root / "www" / "files" / "reports" / "calllist.fr3") << "<TfrxReport/>";
    std::ofstream(root / "www" / "files" / "reports" / "print.SQL") << "select 1";
    std::filesystem::create_symlink(root / "www" / "files" / "reports" / "calllist.fr3", root / "www" / "layout.txt");
    StaticFiles files(root / "www");
    EXPECT_TRUE(files.resolve("/css/a.css"));
    EXPECT_TRUE(files.resolve("//css//a.css"));
    // Refused: traversal, links, a directory, a missing file, a path without a leading slash, a
    // backslash, and the report layout and SQL files.
    for (const char* bad : {"/../secret.txt", "/css/../../secret.txt", "/link.txt", "/css", "/missing", "css/a.css",
                            "/css\\a.css",
                            "/files/reports/calllist.fr3", "/files/reports/print.SQL",
                            "/layout.txt"})
        EXPECT_FALSE(files.resolve(bad)) << bad;
    auto c = files.load(*files.resolve("/css/a.css"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->contentType, "text/css; charset=utf-8");
    // The extension lookup ignores case, so ".PDF" still gives application/pdf.
    EXPECT_EQ(contentTypeOf("x.PDF"), "application/pdf");
    EXPECT_EQ(contentTypeOf("x.js"), "text/javascript; charset=utf-8");
}

TEST(Files, EncodingFollowsAcceptEncoding) {
    EXPECT_EQ(chooseEncoding("gzip, deflate, br"), Encoding::Gzip);
    EXPECT_EQ(chooseEncoding("deflate"), Encoding::Deflate);
    // q=0 excludes gzip, br alone falls back to identity, and "xgzip" shows a token must match
    // whole.
    EXPECT_EQ(chooseEncoding("gzip;q=0, deflate"), Encoding::Deflate);
    EXPECT_EQ(chooseEncoding("br"), Encoding::Identity);
    EXPECT_EQ(chooseEncoding("xgzip"), Encoding::Identity);
}

TEST(Files, DatesAndTimesOfThePickers) {
    auto d = parseDate("29/02/2024");
    ASSERT_TRUE(d);
    EXPECT_EQ(formatDate(*d), "29/02/2024");
    // 2023 has no 29 February, 13 is no month, and a year of "0" is refused.
    for (const char* bad : {"29/02/2023", "1/13/2024", "", "a/b/c", "01/01/0"}) EXPECT_FALSE(parseDate(bad)) << bad;
    // parseTime counts minutes since midnight: 9*60+30 = 570. Seconds are dropped, so 23:59:10
    // gives 23*60+59 = 1439, and 24:00 is out of range.
    EXPECT_EQ(parseTime("09:30"), 570);
    EXPECT_EQ(parseTime("23:59:10"), 1439);
    EXPECT_FALSE(parseTime("24:00"));
    EXPECT_EQ(formatTime(570), "09:30");
}

// The pages' one date format: read from a sample date, written and read in its order, separator
// and year digits; a two-digit year 00-68 is 20xx, 69-99 19xx, four digits as typed.
TEST(Files, TheDateFormatOfThePages) {
    using Order = DateFormat::Order;
    const struct { const char* sample; Order order; char sep; bool two; const char* picker; const char* written; } cases[] = {
        {"11/22/33", Order::MonthDayYear, '/', true, "mm/dd/y", "02/29/24"},
        {"22/11/2033", Order::DayMonthYear, '/', false, "dd/mm/yy", "29/02/2024"},
        {"22.11.33", Order::DayMonthYear, '.', true, "dd.mm.y", "29.02.24"},
        {"2033-11-22", Order::YearMonthDay, '-', false, "yy-mm-dd", "2024-02-29"},
    };
    const std::chrono::year_month_day leap{std::chrono::year{2024}, std::chrono::February, std::chrono::day{29}};
    for (const auto& c : cases) {
        // The field above 12 marks the day and a four-digit field the year, whose digit count sets
        // twoDigitYear. The picker writes "y" for two digits and "yy" for four.
        const auto f = DateFormat::fromSample(c.sample);
        ASSERT_TRUE(f) << c.sample;
        EXPECT_EQ(f->order, c.order) << c.sample;
        EXPECT_EQ(f->separator, c.sep) << c.sample;
        EXPECT_EQ(f->twoDigitYear, c.two) << c.sample;
        EXPECT_EQ(f->pickerFormat(), c.picker) << c.sample;
        EXPECT_EQ(formatDate(leap, *f), c.written) << c.sample;
        EXPECT_EQ(parseDate(c.written, *f), leap) << c.sample;
    }
    // Refused: a missing or extra field, words, mixed or doubled separators, and "11/11/33", where
    // day and month cannot be told apart.
    for (const char* bad : {"", "22 November 2033", "22/11", "22/11/33/1", "22/11-33", "11/11/33", "22//11/33"})
        EXPECT_FALSE(DateFormat::fromSample(bad)) << bad;

    const DateFormat us = *DateFormat::fromSample("11/22/33");
    // -1 marks a text that parseDate refused.
    const auto year = [&](const char* text) { const auto d = parseDate(text, us); return d ? int(d->year()) : -1; };
    EXPECT_EQ(year("12/31/68"), 2068);
    EXPECT_EQ(year("01/01/69"), 1969);
    EXPECT_EQ(year("05/03/85"), 1985);
    EXPECT_EQ(year("05/03/1885"), 1885);   // four digits as typed
    EXPECT_EQ(year("05/03/185"), -1);
    // In month-day-year order, 31 is no month.
    EXPECT_EQ(year("31/12/80"), -1);       // day and month in the other order
    EXPECT_EQ(parseDate("05/03/85", us), (std::chrono::year{1985} / std::chrono::May / 3));

    // The process-wide format: dd/mm/yyyy until it is set, then the one set.
    EXPECT_EQ(dateFormat(), DateFormat{});
    // The format is process-wide, so it is set back to the default below to leave later tests
    // unaffected.
    setDateFormat(us);
    EXPECT_EQ(formatDate(leap), "02/29/24");
    EXPECT_EQ(parseDate("02/29/24"), leap);
    setDateFormat(DateFormat{});
    EXPECT_EQ(formatDate(leap), "29/02/2024");
}

TEST(Files, CompressedBodiesInflateToTheOriginal) {
    auto inflateAll = [](const std::string& z, int bits) {
        z_stream zs{};
        // 15+16 window bits make zlib expect a gzip wrapper, while 15 alone expects the zlib
        // wrapper the Deflate encoding must produce.
        inflateInit2(&zs, bits);
        // 1 MiB is far above the roughly 40 KB text, so one Z_FINISH call should reach the
        // stream's end.
        std::string out(1 << 20, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
        zs.avail_in = static_cast<uInt>(z.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        inflateEnd(&zs);
        // Anything short of Z_STREAM_END means the stream was cut or corrupt.
        return rc == Z_STREAM_END ? out : std::string("<broken>");
    };
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "<li>entry " + std::to_string(i) + "</li>\n";
    for (int round = 0; round < 2; ++round) {  // the second round reuses the thread's deflate state
        EXPECT_EQ(inflateAll(compress(text, Encoding::Gzip), 15 + 16), text);
        EXPECT_EQ(inflateAll(compress(text, Encoding::Deflate), 15), text);
        // Even empty input must yield a complete gzip stream.
        EXPECT_EQ(inflateAll(compress("", Encoding::Gzip), 15 + 16), "");
    }
}
