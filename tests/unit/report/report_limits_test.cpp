// Layouts come from the users' report folders: whatever they hold, one print stays within its
// limits of pages, prepared objects and memory, ends with a clear report::Error when it would
// not, and leaves no prepared pages behind. The costly shapes (subreports that fan out, a memo of
// megabytes, deep parentheses, many memos per row) are cut by those limits, not by time.
#include "pdf_tools.h"

#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace report;
using namespace reporttest;

namespace {

std::string xmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '\n') out += "&#13;&#10;";
        else out += c;
    }
    return out;
}

std::string memo(const std::string& name, const std::string& text, const std::string& attrs = "") {
    return "<TfrxMemoView Name=\"" + name + "\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"18\" Font.Name=\"Arial\" "
           "Font.Height=\"-13\" " + attrs + " Text=\"" + xmlText(text) + "\"/>";
}

std::string layoutOf(const std::string& pages) { return "<TfrxReport>" + pages + "</TfrxReport>"; }

std::string page(const std::string& name, const std::string& bands) {
    return "<TfrxReportPage Name=\"" + name + "\">" + bands + "</TfrxReportPage>";
}

// Page i holds two subreports of page i + 1: each level prints the next twice.
std::string subreportFan(int levels) {
    std::string pages;
    for (int i = 0; i < levels; ++i) {
        std::string objects = memo("M" + std::to_string(i), "Level " + std::to_string(i));
        if (i + 1 < levels)
            for (int k = 0; k < 2; ++k)
                objects += "<TfrxSubreport Name=\"S" + std::to_string(i) + "_" + std::to_string(k) + "\" Left=\"" +
                           std::to_string(k * 200) + "\" Top=\"20\" Width=\"200\" Height=\"20\" Page=\"P" +
                           std::to_string(i + 1) + "\"/>";
        pages += page("P" + std::to_string(i), "<TfrxReportTitle Name=\"T" + std::to_string(i) +
                                                   "\" Top=\"0\" Height=\"40\" Width=\"718\">" + objects +
                                                   "</TfrxReportTitle>");
    }
    return layoutOf(pages);
}

std::string words(size_t count) {
    std::string s;
    s.reserve(count * 8);
    for (size_t i = 0; i < count; ++i) s += "w" + std::to_string(i) + (i % 12 == 11 ? "\n" : " ");
    return s;
}

std::string stretchedMemo(const std::string& text) {
    return layoutOf(page("P", "<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"20\" Width=\"718\" RowCount=\"1\" "
                            "Stretched=\"True\" AllowSplit=\"True\">" +
                                memo("Long", text, "StretchMode=\"smActualHeight\" Width=\"700\"") +
                                "</TfrxMasterData>"));
}

std::string warningsOf(const Report& r) {
    std::string all;
    for (const auto& w : r.warnings()) all += w + "\n";
    return all;
}

// prepare() refused with `message`; the pages prepared before stay as they were.
void expectRefused(Report& r, const std::string& message) {
    const int before = r.preparedPageCount();
    try {
        r.prepare(false);
        ADD_FAILURE() << "prepared " << r.preparedPageCount() << " pages";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_EQ(r.preparedPageCount(), before);
}

}  // namespace

TEST(ReportLimits, SubreportsThatFanOutStopAtTheLimits) {
    Report r;
    r.loadFromString(subreportFan(300));
    expectRefused(r, "The report is larger than 256 MB");   // by default the memory bounds a print first
    Limits small;
    small.maxObjects = 5000;
    r.setLimits(small);
    expectRefused(r, "The report is larger than 5000 prepared objects");
    // Twelve levels print their 4095 titles (side by side, one within the other) within the limits.
    r.setLimits({});
    r.loadFromString(subreportFan(12));
    ASSERT_TRUE(r.prepare());
    EXPECT_EQ(r.preparedPageCount(), 1);
}

TEST(ReportLimits, PagesBeyondTheLimitAreRefusedAndNothingIsHalfPrepared) {
    Report r;
    r.loadFromString(layoutOf(page("Head", "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"20\" Width=\"718\">" +
                                             memo("First", "First layout") + "</TfrxReportTitle>")));
    ASSERT_TRUE(r.prepare());
    ASSERT_EQ(r.preparedPageCount(), 1);
    r.loadFromString(stretchedMemo(words(40000)));
    Limits limits;
    limits.maxPages = 20;
    r.setLimits(limits);
    expectRefused(r, "The report is larger than 20 pages");   // the first layout's page stays

    TempDir dir;
    r.exportToPdf(dir.path / "kept.pdf");
    EXPECT_EQ(pageCount(dir.path / "kept.pdf"), 1);
}

TEST(ReportLimits, MemoryBeyondTheLimitIsRefused) {
    Report r;
    Limits limits;
    limits.maxMegabytes = 1;
    r.setLimits(limits);
    r.loadFromString(stretchedMemo(std::string(3 << 20, 'x')));
    expectRefused(r, "The report is larger than 1 MB");
}

// A memo of megabytes goes over the pages line by line, each word once, in linear time: a memo
// ten times as long does not cost a hundred times as much (the limit is what the test holds).
TEST(ReportLimits, ALongStretchedMemoPrintsEveryWordAcrossThePages) {
    const size_t total = 30000;
    Report r;
    r.loadFromString(stretchedMemo(words(total)));
    ASSERT_TRUE(r.prepare());
    EXPECT_GT(r.preparedPageCount(), 20);
    TempDir dir;
    r.exportToPdf(dir.path / "long.pdf");
    const std::string text = pdfText(dir.path / "long.pdf", false);
    std::vector<int> seen(total, 0);
    for (size_t at = text.find('w'); at != std::string::npos; at = text.find('w', at + 1)) {
        const long i = std::atol(text.c_str() + at + 1);
        if (i >= 0 && static_cast<size_t>(i) < total) ++seen[static_cast<size_t>(i)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(total));   // each word once

    // Ten megabytes of words: refused by the page limit after its pages, not after minutes.
    Limits limits;
    limits.maxPages = 200;
    r.setLimits(limits);
    r.loadFromString(stretchedMemo(words(1400000)));
    expectRefused(r, "The report is larger than 200 pages");
}

TEST(ReportLimits, DeepParenthesesAreRefusedAsTheExpressionTheyAre) {
    for (const size_t depth : {300u, 100000u}) {
        SCOPED_TRACE(depth);
        Report r;
        const std::string expr = std::string(depth, '(') + "1" + std::string(depth, ')');
        r.loadFromString(layoutOf(page("P", "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"40\" Width=\"718\">" +
                                              memo("Deep", "[" + expr + "]") + memo("Sign", "Still printed", "Top=\"20\"") +
                                              "</TfrxReportTitle>")));
        ASSERT_TRUE(r.prepare());
        EXPECT_NE(warningsOf(r).find("nested too deeply"), std::string::npos);
        EXPECT_LT(warningsOf(r).size(), 2000u);   // the message does not repeat the whole expression
    }
}


