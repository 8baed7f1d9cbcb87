// Layouts come from the users' report folders: whatever they hold, one print stays within its
// limits of pages, prepared objects and memory (the decoded pictures included), ends with a clear
// report::Error when it would not, and leaves no prepared pages behind. The costly shapes
// (subreports that fan out, a memo of megabytes, deep parentheses, many memos per row, pictures
// of many pixels) are cut by those limits, not by time.
#include "pdf_tools.h"
#include "picture_files.h"

#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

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

// A PNG of size x size pixels, small as a file (bands of one colour), different for each `shade`.
void writePng(const std::filesystem::path& file, int size, int shade) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(s);
    for (int band = 0; band < 8; ++band) {
        cairo_set_source_rgb(cr, (band % 2) * 0.8, shade / 10.0, 1 - band / 8.0);
        cairo_rectangle(cr, 0, band * size / 8.0, size, size / 8.0);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, file.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

struct PdfImage {
    int page, width, height, object;
};

// The pictures of a PDF as pdfimages lists them: page, size in pixels and the object that holds it.
std::vector<PdfImage> pdfImages(const std::filesystem::path& pdf) {
    std::vector<PdfImage> out;
    const std::string list = run("pdfimages -list " + quote(pdf) + " 2>/dev/null");
    const std::regex row(R"(^\s*(\d+)\s+\d+\s+image\s+(\d+)\s+(\d+)\s+\S+\s+\d+\s+\d+\s+\S+\s+\S+\s+(\d+)\s)");
    for (const std::string& line : lines(list)) {
        std::smatch m;
        if (std::regex_search(line, m, row))
            out.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
    }
    return out;
}

}  // namespace

// Pictures of millions of pixels (under the limit of one picture) print at the size they print,
// and what they hold decoded counts against the print's memory cap: ten of them in small boxes
// hold a few megabytes; pages of large ones print within a small cap, each embedded once; one page
// whose pictures alone need more than the cap ends the export with the cap's message.
TEST(ReportLimits, DecodedPicturesCountAgainstTheMemoryCap) {
    TempDir dir;
    constexpr int kPixels = 2400;   // 23 MB decoded whole
    for (int i = 1; i <= 10; ++i) writePng(dir.path / ("p" + std::to_string(i) + ".png"), kPixels, i);
    const auto picture = [](const std::string& file, int left, int top, int w, int h, const std::string& attrs = "") {
        return "<TfrxPictureView Name=\"Pic" + std::to_string(left) + "_" + std::to_string(top) + "\" Left=\"" +
               std::to_string(left) + "\" Top=\"" + std::to_string(top) + "\" Width=\"" + std::to_string(w) + "\" Height=\"" +
               std::to_string(h) + "\" " + attrs + (file.empty() ? std::string() : " FileLink=\"" + file + "\"") + "/>";
    };

    // Ten pictures in boxes of 5 cm (189 screen units): at 300 dots an inch 591 x 591 pixels each;
    // and a JPEG, embedded as it is.
    Report small;
    small.setPictureFolders({dir.path});
    std::string boxes;
    for (int i = 0; i < 10; ++i) boxes += picture("p" + std::to_string(i + 1) + ".png", (i % 3) * 200, (i / 3) * 200, 189, 189);
    writeJpeg(dir.path / "j.jpg", kPixels, kPixels);
    boxes += picture("j.jpg", 400, 600, 189, 189);
    small.loadFromString(layoutOf(page("P", "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"800\" Width=\"718\">" + boxes +
                                                "</TfrxReportTitle>")));
    ASSERT_TRUE(small.prepare());
    small.exportToPdf(dir.path / "small.pdf");
    const auto smallImages = pdfImages(dir.path / "small.pdf");
    ASSERT_EQ(smallImages.size(), 11u) << run("pdfimages -list " + quote(dir.path / "small.pdf"));
    for (size_t i = 0; i < smallImages.size(); ++i) {
        EXPECT_EQ(smallImages[i].width, i < 10 ? 591 : kPixels);
        EXPECT_EQ(smallImages[i].height, i < 10 ? 591 : kPixels);
    }
    EXPECT_GT(small.exportPictureBytes(), 11u * 591 * 591 * 4 - 1);
    EXPECT_LT(small.exportPictureBytes(), 20u << 20);   // whole, they would hold 253 MB

    // Pictures filling their pages (2188 x 2400 pixels decoded, 21 MB), one a page, the first
    // again on the last page: within a cap of 32 MB those of earlier pages make room.
    MemoryDataSet files({"F"});
    for (const char* f : {"p1.png", "p2.png", "p3.png", "p1.png"}) files.addRow({Value::text(f)});
    Report large;
    large.setPictureFolders({dir.path});
    Limits limits;
    limits.maxMegabytes = 32;
    large.setLimits(limits);
    const auto pagePictures = [&](const std::string& objects) {
        return layoutOf(page("P", "<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"1020\" Width=\"718\" DataSetName=\"files\">" +
                                      objects + "</TfrxMasterData>"));
    };
    large.loadFromString(pagePictures(picture("", 0, 0, 700, 1000, "KeepAspectRatio=\"False\" DataSetName=\"files\" DataField=\"F\"")));
    auto bound = large.bindDataSet("files", files);
    ASSERT_TRUE(large.prepare());
    ASSERT_EQ(large.preparedPageCount(), 4);
    large.exportToPdf(dir.path / "large.pdf");
    EXPECT_LE(large.exportPictureBytes(), 32u << 20);
    EXPECT_GE(large.exportPictureBytes(), 2188u * 2400 * 4);
    const auto largeImages = pdfImages(dir.path / "large.pdf");
    ASSERT_EQ(largeImages.size(), 4u);
    std::set<int> objects;
    for (const PdfImage& image : largeImages) {
        EXPECT_EQ(image.width, 2188);
        EXPECT_EQ(image.height, 2400);
        objects.insert(image.object);
    }
    EXPECT_EQ(objects.size(), 3u);                                // p1 is embedded once
    EXPECT_EQ(largeImages[0].object, largeImages[3].object);

    // Two such pictures on one page need 42 MB: the export ends with the cap's message, no file.
    large.loadFromString(pagePictures(picture("p4.png", 0, 0, 700, 1000, "KeepAspectRatio=\"False\"") +
                                      picture("p5.png", 1, 0, 700, 1000, "KeepAspectRatio=\"False\"")));
    ASSERT_TRUE(large.prepare());
    try {
        large.exportToPdf(dir.path / "two.pdf");
        ADD_FAILURE() << "exported";
    } catch (const LimitError& e) {
        EXPECT_EQ(std::string(e.what()), "The report is larger than 32 MB (the pictures of page 1)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "two.pdf"));
    EXPECT_LE(large.exportPictureBytes(), 32u << 20);
}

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


