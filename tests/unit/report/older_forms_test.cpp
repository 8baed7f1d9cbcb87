// What layouts written elsewhere hold and the engine prints: bitmaps, the page's background
// picture and frame, data bands in columns, column headers and footers, the older attribute
// forms of memo and rich text, CJK fonts, text clipped to its box; and what it does not print
// is named once in the warnings.
#include "pdf_tools.h"

#include "platform/report/layout.h"
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace report;
using namespace reporttest;
namespace fs = std::filesystem;

namespace {

void le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A Windows bitmap of 24 bits a pixel, or 8 with a grey palette; bottom-up unless told.
std::string bmp(int w, int h, int bpp, bool topDown = false) {
    const int stride = ((w * bpp + 31) / 32) * 4;
    const int palette = bpp == 8 ? 256 * 4 : 0;
    std::string out = "BM";
    le(out, static_cast<uint32_t>(54 + palette + stride * h), 4);
    le(out, 0, 4);
    le(out, static_cast<uint32_t>(54 + palette), 4);
    le(out, 40, 4);
    le(out, static_cast<uint32_t>(w), 4);
    le(out, static_cast<uint32_t>(topDown ? -h : h), 4);
    le(out, 1, 2);
    le(out, static_cast<uint32_t>(bpp), 2);
    for (int i = 0; i < 6; ++i) le(out, 0, 4);
    for (int i = 0; i < palette / 4; ++i) le(out, static_cast<uint32_t>(i * 0x010101), 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x) out += static_cast<char>((x * 7 + y * 13) & 0xFF);
    return out;
}

// A picture as the layout stores it: the class name, then the bitmap's length and bytes.
std::string storedBitmap(const std::string& file) {
    std::string out = "\x07TBitmap";
    le(out, static_cast<uint32_t>(file.size()), 4);
    return hex(out + file);
}

std::string warningsOf(const Report& r) {
    std::string all;
    for (const auto& w : r.warnings()) all += w + "\n";
    return all;
}

}  // namespace

TEST(ReportOlderForms, ColumnsColumnBandsPicturesAndOldAttributes) {
    TempDir dir;
    {
        std::ofstream(dir.path / "stamp.bmp", std::ios::binary) << bmp(24, 18, 24, true);
    }
    MemoryDataSet rows({"NAME"});
    for (int i = 1; i <= 90; ++i) rows.addRow({Value::text("Item" + std::to_string(i))});
    const std::string rtf = "{\\rtf1\\ansi Rich kept plainly [1+2]\\par}";
    Report r;
    r.setPictureFolders({dir.path});
    r.loadFromString(
        "<TfrxReport><TfrxReportPage Name=\"P\" Frame.Typ=\"15\" BackPicture.PropData=\"" + storedBitmap(bmp(30, 20, 24)) + "\">"
        "<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"40\" Width=\"700\">"
        "<TfrxMemoView Name=\"Old\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Memo.Text=\"Old form [1+1]\"/>"
        "<TfrxRichView Name=\"Rich\" Left=\"320\" Top=\"0\" Width=\"300\" Height=\"18\" PropData=\"" + hex(rtf) + "\"/>"
        "<TfrxPictureView Name=\"Stored\" Left=\"0\" Top=\"20\" Width=\"16\" Height=\"12\" Picture.PropData=\"" +
        storedBitmap(bmp(16, 12, 8)) + "\"/>"
        "<TfrxPictureView Name=\"File\" Left=\"40\" Top=\"20\" Width=\"24\" Height=\"18\" FileLink=\"stamp.bmp\"/>"
        "<TfrxMemoView Name=\"Fmt\" Left=\"320\" Top=\"20\" Width=\"300\" Height=\"18\" Text=\"Formatted [1234.565]\">"
        "<Formats><item FormatStr=\"%2.2n\" Kind=\"fkNumeric\"/></Formats></TfrxMemoView>"
        "</TfrxPageHeader>"
        "<TfrxColumnHeader Name=\"CH\" Top=\"60\" Height=\"20\" Width=\"700\">"
        "<TfrxMemoView Name=\"CHText\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"Names in columns\"/></TfrxColumnHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"100\" Height=\"40\" Width=\"200\" DataSetName=\"rows\" Columns=\"3\" "
        "ColumnWidth=\"200\" ColumnGap=\"20\">"
        "<TfrxMemoView Name=\"N\" Left=\"0\" Top=\"0\" Width=\"180\" Height=\"18\" Text=\"[rows.&quot;NAME&quot;]\"/></TfrxMasterData>"
        "<TfrxColumnFooter Name=\"CF\" Top=\"160\" Height=\"20\" Width=\"700\">"
        "<TfrxMemoView Name=\"CFText\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"Page [Page#] / [TotalPages#]\"/>"
        "</TfrxColumnFooter>"
        "</TfrxReportPage></TfrxReport>");
    auto bound = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "older.pdf";
    r.exportToPdf(pdf);
    EXPECT_EQ(warningsOf(r), "");
    const auto pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 2u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1) + " / 2"), std::string::npos);
        EXPECT_NE(pages[i].find("Names in columns"), std::string::npos);
        EXPECT_NE(pages[i].find("Old form 2"), std::string::npos);
        EXPECT_NE(pages[i].find("Rich kept plainly 3"), std::string::npos);
        EXPECT_NE(pages[i].find("Formatted 1,234.57"), std::string::npos);
    }
    // Rows run left to right across the three columns, then on the next line.
    std::istringstream lines(pages[0]);
    std::string line;
    bool across = false;
    while (std::getline(lines, line))
        if (line.find("Item1 ") != std::string::npos) across = line.find("Item2") != std::string::npos && line.find("Item3") != std::string::npos;
    EXPECT_TRUE(across) << pages[0];
    const std::string all = pdfText(pdf);
    for (int i = 1; i <= 90; ++i) EXPECT_EQ(count(all, "Item" + std::to_string(i) + "\n") + count(all, "Item" + std::to_string(i) + " "), 1u) << i;
    // The background on both pages, the stored bitmap and the bitmap file.
    const std::string images = run("pdfimages -list " + quote(pdf));
    EXPECT_EQ(count(images, "   30    20 "), 2u) << images;
    EXPECT_EQ(count(images, "   16    12 "), 2u) << images;
    EXPECT_EQ(count(images, "   24    18 "), 2u) << images;
}

// Each group starts a new line of columns under its header, kept together or not.
TEST(ReportOlderForms, ColumnsStartAfreshUnderEachGroupHeader) {
    for (const char* keep : {"False", "True"}) {
        SCOPED_TRACE(keep);
        TempDir dir;
        MemoryDataSet rows({"GRP", "NAME"});
        for (const char* n : {"a1", "a2", "a3", "a4"}) rows.addRow({Value::text("A"), Value::text(n)});
        for (const char* n : {"b1", "b2", "b3"}) rows.addRow({Value::text("B"), Value::text(n)});
        Report r;
        r.loadFromString(
            "<TfrxReport><TfrxReportPage Name=\"P\">"
            "<TfrxGroupHeader Name=\"G\" Top=\"0\" Height=\"20\" Width=\"700\" Condition=\"rows.&quot;GRP&quot;\" KeepTogether=\"" +
            std::string(keep) + "\"><TfrxMemoView Name=\"GT\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"GROUP [rows.&quot;GRP&quot;]\"/>"
            "</TfrxGroupHeader>"
            "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" Width=\"200\" DataSetName=\"rows\" Columns=\"3\" ColumnWidth=\"200\">"
            "<TfrxMemoView Name=\"N\" Left=\"0\" Top=\"0\" Width=\"180\" Height=\"18\" Text=\"[rows.&quot;NAME&quot;]\"/></TfrxMasterData>"
            "</TfrxReportPage></TfrxReport>");
        auto bound = r.bindDataSet("rows", rows);
        ASSERT_TRUE(r.prepare());
        const auto pdf = dir.path / "groups.pdf";
        r.exportToPdf(pdf);
        std::vector<std::string> lines;
        std::istringstream in(pdfText(pdf));
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u) << pdfText(pdf);
        const std::vector<std::vector<std::string>> want = {
            {"GROUP A"}, {"a1", "a2", "a3"}, {"a4"}, {"GROUP B"}, {"b1", "b2", "b3"}};
        for (size_t i = 0; i < want.size(); ++i)
            for (const auto& w : want[i]) EXPECT_NE(lines[i].find(w), std::string::npos) << i << ": " << lines[i];
        EXPECT_EQ(lines[2].find("GROUP"), std::string::npos);
    }
}

// The paper's colour fills the page; a page switched off prints nothing.
TEST(ReportOlderForms, PageColourAndPagesSwitchedOff) {
    TempDir dir;
    Report r;
    r.loadFromString(
        "<TfrxReport><TfrxReportPage Name=\"Off\" Visible=\"False\"><TfrxReportTitle Name=\"T1\" Top=\"0\" Height=\"20\" Width=\"700\">"
        "<TfrxMemoView Name=\"M1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"Hidden page\"/></TfrxReportTitle></TfrxReportPage>"
        "<TfrxReportPage Name=\"On\" Color=\"clYellow\"><TfrxReportTitle Name=\"T2\" Top=\"0\" Height=\"20\" Width=\"700\">"
        "<TfrxMemoView Name=\"M2\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"Shown page\"/></TfrxReportTitle></TfrxReportPage>"
        "</TfrxReport>");
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "colour.pdf";
    r.exportToPdf(pdf);
    EXPECT_EQ(pageCount(pdf), 1);
    EXPECT_NE(pdfText(pdf).find("Shown page"), std::string::npos);
    // The top left corner, in the margin, rendered as one pixel of a plain PPM file.
    run("pdftoppm -r 10 -x 0 -y 0 -W 1 -H 1 " + quote(pdf) + " " + quote(dir.path / "corner"));
    std::ifstream in(dir.path / "corner-1.ppm", std::ios::binary);
    std::string header[4];
    for (auto& h : header) in >> h;
    in.get();
    char rgb[3] = {};
    in.read(rgb, 3);
    EXPECT_EQ(header[0], "P6");
    EXPECT_EQ(static_cast<unsigned char>(rgb[0]), 255);
    EXPECT_EQ(static_cast<unsigned char>(rgb[1]), 255);
    EXPECT_EQ(static_cast<unsigned char>(rgb[2]), 0);
}

TEST(ReportOlderForms, CjkTextPrintsInAnInstalledFont) {
    TempDir dir;
    Report r;
    r.loadFromString(
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"100\" Width=\"700\">"
        "<TfrxMemoView Name=\"Zh\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"20\" Font.Name=\"SimSun\" Text=\"客户名称 北京公司\"/>"
        "<TfrxMemoView Name=\"Ja\" Left=\"0\" Top=\"25\" Width=\"400\" Height=\"20\" Font.Name=\"MS Gothic\" Text=\"株式会社カタカナ\"/>"
        "<TfrxMemoView Name=\"Ko\" Left=\"0\" Top=\"50\" Width=\"400\" Height=\"20\" Font.Name=\"Malgun Gothic\" Text=\"고객 이름\"/>"
        "<TfrxMemoView Name=\"Mixed\" Left=\"0\" Top=\"75\" Width=\"400\" Height=\"20\" Font.Name=\"Arial\" Text=\"Customer 顾客\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "cjk.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    for (const char* want : {"客户名称 北京公司", "株式会社カタカナ", "고객 이름", "Customer 顾客"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_NE(run("pdffonts " + quote(pdf)).find("WenQuanYi"), std::string::npos);
}

TEST(ReportOlderForms, TextTallerThanItsBoxShowsOnlyWholeLines) {
    TempDir dir;
    Report r;
    r.loadFromString(
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"100\" Width=\"700\">"
        "<TfrxMemoView Name=\"Box\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"34\" Text=\"First line&#13;&#10;Second line&#13;&#10;Third line\"/>"
        "<TfrxMemoView Name=\"Low\" Left=\"0\" Top=\"60\" Width=\"300\" Height=\"8\" Text=\"Too low to show whole\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "clip.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("First line"), std::string::npos) << text;
    EXPECT_NE(text.find("Second line"), std::string::npos) << text;
    EXPECT_EQ(text.find("Third line"), std::string::npos) << text;
}

TEST(ReportOlderForms, WhatIsNotPrintedIsNamedOncePerLayout) {
    Report r;
    r.loadFromString(
        "<TfrxReport><TfrxReportPage Name=\"P\" MirrorMargins=\"True\">"
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"100\" Width=\"700\" KeepHeader=\"True\" Columns=\"2\">"
        "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" CharSpacing=\"2\" ShowHint=\"False\" Text=\"a\"/>"
        "<TfrxMemoView Name=\"B\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"18\" CharSpacing=\"3\" TagStr=\"x\" Text=\"b\">"
        "<Formats><item Kind=\"fkNumeric\"/><item Kind=\"fkDateTime\"/></Formats></TfrxMemoView>"
        "<TfrxMemoView Name=\"C\" Left=\"0\" Top=\"90\" Width=\"300\" Height=\"18\" AutoWidth=\"False\" MirrorMode=\"0\" Text=\"c\">"
        "<Formats><item/></Formats></TfrxMemoView>"
        "<TfrxCrossView Name=\"Cross1\" Left=\"0\" Top=\"40\" Width=\"10\" Height=\"10\"/>"
        "<TfrxCrossView Name=\"Cross2\" Left=\"0\" Top=\"60\" Width=\"10\" Height=\"10\"/>"
        "<TfrxPictureView Name=\"Meta\" Left=\"0\" Top=\"80\" Width=\"10\" Height=\"10\" Picture.PropData=\"" +
        hex(std::string("\x09TMetafile") + "\x10\x00\x00\x00" + std::string(16, '\x01')) + "\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    const std::string w = warningsOf(r);
    EXPECT_EQ(count(w, "attribute \"CharSpacing\" of TfrxMemoView not printed (A, B)"), 1u) << w;
    EXPECT_EQ(count(w, "objects of type TfrxCrossView not printed: Cross1, Cross2"), 1u) << w;
    EXPECT_EQ(count(w, "part \"Formats\" beyond its first format of TfrxMemoView not printed (B)"), 1u) << w;
    EXPECT_EQ(count(w, "attribute \"MirrorMargins\" of TfrxReportPage"), 1u) << w;
    EXPECT_EQ(count(w, "attribute \"KeepHeader\" of TfrxReportTitle"), 1u) << w;
    EXPECT_EQ(count(w, "a picture of class TMetafile not printed"), 1u) << w;
    EXPECT_EQ(count(w, "band \"T\": columns are printed by data bands only"), 1u) << w;
    // What has no effect on paper is no warning.
    EXPECT_EQ(w.find("ShowHint"), std::string::npos) << w;
    EXPECT_EQ(w.find("TagStr"), std::string::npos) << w;
    EXPECT_EQ(w.find("AutoWidth"), std::string::npos) << w;   // settings left off
    EXPECT_EQ(w.find("MirrorMode"), std::string::npos) << w;
    EXPECT_EQ(count(w, "part \"Formats\""), 1u) << w;
}

// Small faults of layouts written elsewhere, each at the layer that reads it.
TEST(ReportOlderForms, CellHeightsInheritedAndDotMatrixLayoutsAndChildBandsNamingThemselves) {
    const auto layout = parseLayout(
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"40\" Child=\"T\">"
        "<TfrxMemoView Name=\"Em\" Font.Height=\"-15\" Text=\"a\"/><TfrxMemoView Name=\"Cell\" Font.Height=\"15\" Text=\"a\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>",
        "fonts.fr3");
    const auto& elements = layout->pages.at(0).bands.at(0)->elements;
    EXPECT_DOUBLE_EQ(elements.at(0).font.sizePx, 15);         // a negative height: the em height
    EXPECT_NEAR(elements.at(1).font.sizePx, 15 / 1.12, 0.01);  // a positive one: the cell height
    std::string warnings;
    for (const auto& w : layout->warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find("band \"T\" names itself as its child band: a loop"), std::string::npos) << warnings;

    try {
        parseLayout("<inherited ParentReport=\"RelBase.fr3\"><inherited Name=\"Page1\"/></inherited>", "child.fr3");
        ADD_FAILURE() << "an inherited layout was read";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("child.fr3 is an inherited layout (its parent: RelBase.fr3), which is not supported"),
                  std::string::npos)
            << e.what();
    }
    try {
        parseLayout("<TfrxReport><TfrxDMPPage Name=\"Page1\"/></TfrxReport>", "matrix.fr3");
        ADD_FAILURE() << "a layout of dot-matrix pages only was read";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "matrix.fr3 has no report page; its dot-matrix pages (TfrxDMPPage) are not printed");
    }
}
