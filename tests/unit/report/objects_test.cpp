// Objects other than plain memos, and the band behaviours that move them: pictures,
// barcodes, check boxes, rich text, charts, shapes, stretching, keep-together, new pages.
#include "pdf_tools.h"
#include "picture_files.h"

#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"
#include "platform/text/convert.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace report;
using namespace reporttest;

namespace {

void writePng(const std::filesystem::path& file) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
}

std::string page(const std::string& bands, const std::string& paper = "PaperWidth=\"210\" PaperHeight=\"297\"") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\" " + paper + ">" + bands +
           "</TfrxReportPage></TfrxReport>";
}

bool hasWarning(const Report& r, const std::string& what) {
    for (const auto& w : r.warnings()) if (w.find(what) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ReportObjects, PicturesFromFilesNamedByExpressions) {
    TempDir dir;
    const auto jpg = dir.path / "photo.jpg";
    const auto png = dir.path / "logo.png";
    const auto jpegBytes = writeJpeg(jpg, 64, 48);
    writePng(png);
    MemoryDataSet rows({"PIC"});
    rows.addRow({Value::text(png.string())});
    Report r;
    r.loadFromString(page(
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"120\" Width=\"700\">"
        "<TfrxPictureView Name=\"Photo\" Left=\"0\" Top=\"0\" Width=\"128\" Height=\"96\" FileLink=\"[PhotoPath]\"/>"
        "<TfrxPictureView Name=\"Missing\" Left=\"200\" Top=\"0\" Width=\"50\" Height=\"50\" FileLink=\"[PhotoPath] + 'x'\"/>"
        "</TfrxReportTitle>"
        "<TfrxMasterData Name=\"M\" Top=\"150\" Height=\"40\" Width=\"700\" DataSetName=\"rows\">"
        "<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"30\" DataSetName=\"rows\" DataField=\"PIC\"/>"
        "</TfrxMasterData>"));
    r.setVariable("PhotoPath", "'" + jpg.string() + "'");
    r.setPictureFolders({dir.path});
    auto b = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "pictures.pdf";
    r.exportToPdf(pdf);
    const std::string list = run("pdfimages -list " + quote(pdf));
    EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
    EXPECT_NE(list.find("64    48"), std::string::npos) << list;
    EXPECT_NE(list.find("40    30"), std::string::npos) << list;
    // The JPEG is embedded byte for byte as it was read.
    run("pdfimages -j " + quote(pdf) + " " + quote(dir.path / "img"));
    std::ifstream in(dir.path / "img-000.jpg", std::ios::binary);
    const std::vector<unsigned char> extracted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(extracted, jpegBytes);
}

TEST(ReportObjects, BarcodesDecodeToTheirData) {
    TempDir dir;
    MemoryDataSet rows({"CODE"});
    rows.addRow({Value::text("ITEM-00042")});
    Report r;
    r.loadFromString(page(
        "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"400\" Width=\"700\" DataSetName=\"rows\">"
        "<TfrxBarCodeView Name=\"B1\" Left=\"20\" Top=\"10\" Width=\"300\" Height=\"80\" BarType=\"bcCode128\" Expression=\"&lt;rows.&quot;CODE&quot;&gt;\" Text=\"12345678\"/>"
        "<TfrxBarCodeView Name=\"B2\" Left=\"20\" Top=\"120\" Width=\"240\" Height=\"90\" BarType=\"bcCodeEAN13\" Text=\"400638133393\"/>"
        "<TfrxBarcode2DView Name=\"B3\" Left=\"400\" Top=\"10\" Width=\"150\" Height=\"150\" BarType=\"bcCodeQR\" Expression=\"'https://example.test/' + &lt;rows.&quot;CODE&quot;&gt;\"/>"
        "<TfrxBarCodeView Name=\"B4\" Left=\"20\" Top=\"250\" Width=\"200\" Height=\"60\" BarType=\"bcCodeEAN13\" Text=\"not digits\"/>"
        "<TfrxBarCodeView Name=\"B5\" Left=\"300\" Top=\"250\" Width=\"200\" Height=\"60\" BarType=\"bcCodeMagic\" Text=\"1\"/>"
        // Each type prints itself or nothing: no add-on or EAN-13 under an EAN-8.
        "<TfrxBarCodeView Name=\"E8\" Left=\"20\" Top=\"330\" Width=\"160\" Height=\"60\" BarType=\"bcCodeEAN8\" Text=\"9638507\"/>"
        "<TfrxBarCodeView Name=\"Five\" Left=\"200\" Top=\"330\" Width=\"100\" Height=\"60\" BarType=\"bcCodeEAN8\" Text=\"12345\"/>"
        "<TfrxBarCodeView Name=\"Long8\" Left=\"320\" Top=\"330\" Width=\"200\" Height=\"60\" BarType=\"bcCodeEAN8\" Text=\"400638133393\"/>"
        "<TfrxBarCodeView Name=\"Two\" Left=\"540\" Top=\"330\" Width=\"100\" Height=\"60\" BarType=\"bcCodeEAN13\" Text=\"12\"/>"
        "<TfrxBarCodeView Name=\"I25\" Left=\"400\" Top=\"180\" Width=\"250\" Height=\"60\" BarType=\"bcCode_2_5_interleaved\" Text=\"1234567890\"/>"
        "</TfrxMasterData>"));
    auto b = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "barcodes.pdf";
    r.exportToPdf(pdf);
    const std::string found = decodeBarcodes(pdf, dir.path);
    EXPECT_NE(found.find("CODE-128:ITEM-00042"), std::string::npos) << found;
    EXPECT_NE(found.find("EAN-13:4006381333931"), std::string::npos) << found;
    EXPECT_NE(found.find("QR-Code:https://example.test/ITEM-00042"), std::string::npos) << found;
    EXPECT_NE(pdfText(pdf).find("4006381333931"), std::string::npos);   // the caption under the bars
    EXPECT_NE(found.find("EAN-8:96385074"), std::string::npos) << found;
    EXPECT_NE(found.find("I2/5:1234567890"), std::string::npos) << found;
    EXPECT_EQ(found.find("EAN-5"), std::string::npos) << found;
    EXPECT_EQ(found.find("EAN-2"), std::string::npos) << found;
    EXPECT_EQ(found.find("EAN-13:4006381333931\nEAN-13:4006381333931"), std::string::npos) << found;
    std::string warnings;
    for (const auto& w : r.warnings()) warnings += w + "\n";
    for (const char* name : {"Five", "Long8", "Two"})
        EXPECT_NE(warnings.find(std::string("barcode \"") + name + "\": cannot encode"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("\"12345\": EAN-8 takes 7 digits, or 8 with the check digit"), std::string::npos) << warnings;
}

TEST(ReportObjects, CheckBoxesShapesLinesGradientsAndRichText) {
    TempDir dir;
    MemoryDataSet rows({"NAME", "DONE", "FLAG"});
    rows.addRow({Value::text("first"), Value::boolean(true), Value::number(1)});
    rows.addRow({Value::text("second"), Value::boolean(false), Value::number(0)});
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0 Rich \\b [rows.\"NAME\"]\\b0\\par caf\\'e9 \\u8364?}";
    Report r;
    r.loadFromString(page(
        "<TfrxPageHeader Name=\"H\" Top=\"0\" Height=\"60\" Width=\"700\" FillType=\"ftGradient\" Fill.StartColor=\"16777215\" Fill.EndColor=\"12632256\">"
        "<TfrxShapeView Name=\"S1\" Left=\"0\" Top=\"0\" Width=\"60\" Height=\"40\" Shape=\"skEllipse\" Color=\"255\"/>"
        "<TfrxShapeView Name=\"S2\" Left=\"70\" Top=\"0\" Width=\"60\" Height=\"40\" Shape=\"skRoundRectangle\"/>"
        "<TfrxLineView Name=\"L1\" Left=\"0\" Top=\"50\" Width=\"700\" Height=\"0\" Frame.Typ=\"4\" Frame.Width=\"2\"/>"
        "<TfrxGradientView Name=\"G1\" Left=\"150\" Top=\"0\" Width=\"100\" Height=\"40\" BeginColor=\"255\" EndColor=\"16711680\" Style=\"gsHorizontal\"/>"
        "</TfrxPageHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"100\" Height=\"60\" Width=\"700\" DataSetName=\"rows\">"
        "<TfrxCheckBoxView Name=\"C1\" Left=\"0\" Top=\"0\" Width=\"16\" Height=\"16\" Expression=\"&lt;rows.&quot;DONE&quot;&gt;\"/>"
        "<TfrxMemoView Name=\"N\" Left=\"20\" Top=\"0\" Width=\"200\" Height=\"18\" Text=\"Task [rows.&quot;NAME&quot;]\"/>"
        "<TfrxMemoView Name=\"V\" Left=\"250\" Top=\"0\" Width=\"200\" Height=\"18\" VisibleExpression=\"&lt;rows.&quot;FLAG&quot;&gt; = 1\" Text=\"FLAGGED [rows.&quot;NAME&quot;]\"/>"
        "<TfrxRichView Name=\"R\" Left=\"20\" Top=\"20\" Width=\"400\" Height=\"36\" RichEdit.PropData=\"0852696368456469740A" + hex(rtf) + "00\"/>"
        "</TfrxMasterData>"));
    auto b = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "objects.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("FLAGGED first"), std::string::npos) << text;
    EXPECT_EQ(text.find("FLAGGED second"), std::string::npos);
    EXPECT_NE(text.find("Rich first"), std::string::npos);
    EXPECT_NE(text.find("café €"), std::string::npos);
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();

    // A converter set by the caller replaces the built-in reading.
    r.setRtfToText([](std::string_view) { return std::string("CONVERTED [rows.\"NAME\"]"); });
    ASSERT_TRUE(r.prepare());
    r.exportToPdf(pdf);
    EXPECT_NE(pdfText(pdf).find("CONVERTED second"), std::string::npos);
}

TEST(ReportObjects, RtfReadingKeepsTextAndDropsControlTables) {
    EXPECT_EQ(text::rtfToPlainText("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\generator Msftedit;}Line one\\par Line \\{two\\}\\tab x}"),
              "Line one\nLine {two}\tx");
    EXPECT_EQ(text::rtfToPlainText("{\\rtf1 \\u-3913?\\u233?}"), "\xEF\x82\xB7\xC3\xA9");
    EXPECT_EQ(text::rtfToPlainText("{\\rtf1 unterminated \\"), "unterminated ");
    EXPECT_EQ(text::rtfToPlainText(""), "");
}

TEST(ReportObjects, TopNBarChartFromADataSet) {
    TempDir dir;
    MemoryDataSet sales({"ITEM", "QTY"});
    const std::vector<std::pair<std::string, double>> data = {{"Apples", 5}, {"Pears", 50}, {"Plums", 20}, {"Kiwis", 1}, {"Limes", 30}};
    for (const auto& [item, qty] : data) sales.addRow({Value::text(item), Value::number(qty)});
    Report r;
    r.loadFromString(page(
        "<TfrxReportSummary Name=\"S\" Top=\"0\" Height=\"300\" Width=\"700\">"
        "<TfrxChartView Name=\"Chart1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"280\" Chart=\"0A0B0C\">"
        "<SeriesData><item DataType=\"dtDBData\" DataSetName=\"sales\" SortOrder=\"soDescending\" TopN=\"[TopN]\" TopNCaption=\"Others\" "
        "XType=\"xtText\" Source1=\"sales.&quot;ITEM&quot;\" Source2=\"sales.&quot;QTY&quot;\"/></SeriesData>"
        "</TfrxChartView></TfrxReportSummary>"));
    r.setVariable("TopN", "3");
    auto b = r.bindDataSet("sales", sales);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "chart.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf, false);
    for (const char* shown : {"Pears", "Limes", "Plums", "Others", "50", "30", "20", "6"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    EXPECT_EQ(text.find("Apples"), std::string::npos);
    EXPECT_EQ(text.find("Kiwis"), std::string::npos);
    EXPECT_LT(text.find("Pears"), text.find("Limes"));
}

TEST(ReportObjects, StretchingMemosPushObjectsAndBandsDown) {
    TempDir dir;
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + " ";
    longText += "LASTWORD";
    Report r;
    r.loadFromString(page(
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"40\" Width=\"700\" Stretched=\"True\">"
        "<TfrxMemoView Name=\"Long\" Left=\"0\" Top=\"0\" Width=\"150\" Height=\"18\" StretchMode=\"smActualHeight\" Frame.Typ=\"15\" Text=\"" + longText + "\"/>"
        "<TfrxMemoView Name=\"Below\" Left=\"0\" Top=\"20\" Width=\"150\" Height=\"18\" Text=\"BELOW-MARK\"/>"
        "<TfrxMemoView Name=\"Side\" Left=\"300\" Top=\"0\" Width=\"150\" Height=\"18\" StretchMode=\"smMaxHeight\" Frame.Typ=\"15\" Text=\"SIDE\"/>"
        "</TfrxReportTitle>"
        "<TfrxPageHeader Name=\"P\" Top=\"100\" Height=\"20\" Width=\"700\"><TfrxMemoView Name=\"N\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" Text=\"NEXT-BAND\"/></TfrxPageHeader>"));
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "stretch.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    const size_t last = text.find("LASTWORD"), below = text.find("BELOW-MARK"), next = text.find("NEXT-BAND");
    ASSERT_NE(last, std::string::npos) << text;
    ASSERT_NE(below, std::string::npos);
    EXPECT_LT(last, below) << text;
    EXPECT_LT(below, next);
}

TEST(ReportObjects, KeepTogetherAndStartNewPage) {
    TempDir dir;
    MemoryDataSet master({"ID", "GRP"}), detail({"MID", "N"});
    for (int m = 1; m <= 4; ++m) {
        master.addRow({Value::number(m), Value::text(m <= 2 ? "A" : "B")});
        for (int d = 1; d <= 8; ++d) detail.addRow({Value::number(m), Value::number(d)});
    }
    detail.setFilter([&](const MemoryDataSet& ds, size_t row) { return compare(ds.valueAt(row, "MID"), master.value("ID")) == 0; });
    const std::string bands =
        "<TfrxGroupHeader Name=\"G\" Top=\"10\" Height=\"20\" Width=\"700\" Condition=\"master.&quot;GRP&quot;\" StartNewPage=\"True\">"
        "<TfrxMemoView Name=\"GN\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"GROUP [master.&quot;GRP&quot;]\"/></TfrxGroupHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" Width=\"700\" DataSetName=\"master\" KeepTogether=\"True\">"
        "<TfrxMemoView Name=\"MN\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"MASTER [master.&quot;ID&quot;]\"/></TfrxMasterData>"
        "<TfrxDetailData Name=\"D\" Top=\"70\" Height=\"20\" Width=\"700\" DataSetName=\"detail\">"
        "<TfrxMemoView Name=\"DN\" Left=\"20\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"DETAIL [detail.&quot;MID&quot;]-[detail.&quot;N&quot;]\"/></TfrxDetailData>";
    Report r;
    // A page with room for a little more than one master and its details.
    r.loadFromString(page(bands, "PaperWidth=\"210\" PaperHeight=\"90\" TopMargin=\"10\" BottomMargin=\"10\""));
    auto b1 = r.bindDataSet("master", master);
    auto b2 = r.bindDataSet("detail", detail);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "keep.pdf";
    r.exportToPdf(pdf);
    const auto pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 4u);
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        EXPECT_NE(pages[i].find("MASTER " + id), std::string::npos) << pages[i];
        for (int d = 1; d <= 8; ++d) EXPECT_NE(pages[i].find("DETAIL " + id + "-" + std::to_string(d)), std::string::npos);
    }
    EXPECT_NE(pages[0].find("GROUP A"), std::string::npos);
    EXPECT_NE(pages[2].find("GROUP B"), std::string::npos);   // the new group starts a page
}

TEST(ReportObjects, UnknownObjectsAndBadExpressionsAreSkippedWithWarnings) {
    TempDir dir;
    Report r;
    r.loadFromString(page(
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"80\" Width=\"700\">"
        "<TfrxMapView Name=\"Map1\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\"/>"
        "<TfrxMemoView Name=\"Bad\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"Before [1 +] after\"/>"
        "<TfrxMemoView Name=\"Err\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"18\" Text=\"Div [1 div 0] end\"/>"
        "<TfrxMemoView Name=\"Delims\" Left=\"0\" Top=\"40\" Width=\"300\" Height=\"18\" ExprDelimiters=\"&lt;%,%&gt;\" Text=\"Sum &lt;%1 + 1%&gt; [kept]\"/>"
        "</TfrxReportTitle>"));
    EXPECT_TRUE(hasWarning(r, "TfrxMapView"));
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "unknown.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Before [1 +] after"), std::string::npos) << text;
    EXPECT_NE(text.find("Div end"), std::string::npos) << text;
    EXPECT_NE(text.find("Sum 2 [kept]"), std::string::npos);
    EXPECT_TRUE(hasWarning(r, "Division by zero"));
}

TEST(ReportObjects, LongTextGoesOnOverThePagesWithoutLosingLines) {
    TempDir dir;
    std::string notes;
    for (int i = 1; i <= 150; ++i) notes += "note line " + std::to_string(i) + "\n";
    MemoryDataSet rows({"NOTES"});
    rows.addRow({Value::text(notes)});
    Report r;
    r.loadFromString(page(
        "<TfrxPageFooter Name=\"F\" Top=\"500\" Height=\"20\" Width=\"700\"><TfrxMemoView Name=\"P\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" Text=\"PAGE [Page#]\"/></TfrxPageFooter>"
        "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"40\" Width=\"700\" DataSetName=\"rows\" Stretched=\"True\">"
        "<TfrxMemoView Name=\"Head\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"NOTES START\"/>"
        "<TfrxMemoView Name=\"N\" Left=\"0\" Top=\"20\" Width=\"500\" Height=\"18\" StretchMode=\"smActualHeight\" Text=\"[rows.&quot;NOTES&quot;]\"/>"
        "<TfrxMemoView Name=\"End\" Left=\"0\" Top=\"40\" Width=\"300\" Height=\"18\" Text=\"NOTES END\"/>"
        "</TfrxMasterData>",
        "PaperWidth=\"210\" PaperHeight=\"148\""));
    auto b = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "long.pdf";
    r.exportToPdf(pdf);
    const auto pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 3u);
    std::string all;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("PAGE " + std::to_string(i + 1)), std::string::npos);
        all += pages[i];
    }
    size_t at = all.find("NOTES START");
    ASSERT_NE(at, std::string::npos);
    for (int i = 1; i <= 150; ++i) {
        const std::string line = "note line " + std::to_string(i) + "\n";
        const size_t p = all.find(line, at);
        ASSERT_NE(p, std::string::npos) << "line " << i << " lost";
        EXPECT_EQ(all.find(line, p + 1), std::string::npos) << "line " << i << " twice";
        at = p;
    }
    EXPECT_NE(all.find("NOTES END", at), std::string::npos);
    EXPECT_NE(pages.back().find("NOTES END"), std::string::npos);
}

TEST(ReportObjects, BandFiltersAndRepeatedValues) {
    TempDir dir;
    MemoryDataSet rows({"CAT", "NAME", "KEEP"});
    rows.addRow({Value::text("Tools"), Value::text("hammer"), Value::number(1)});
    rows.addRow({Value::text("Tools"), Value::text("saw"), Value::number(1)});
    rows.addRow({Value::text("Tools"), Value::text("hidden-item"), Value::number(0)});
    rows.addRow({Value::text("Paint"), Value::text("brush"), Value::number(1)});
    Report r;
    r.loadFromString(page(
        "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" Width=\"700\" DataSetName=\"rows\" Filter=\"&lt;rows.&quot;KEEP&quot;&gt; = 1\">"
        "<TfrxMemoView Name=\"C\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" SuppressRepeated=\"True\" Text=\"[rows.&quot;CAT&quot;]\"/>"
        "<TfrxMemoView Name=\"N\" Left=\"200\" Top=\"0\" Width=\"200\" Height=\"18\" Text=\"[rows.&quot;NAME&quot;] #[Line#]\"/>"
        "</TfrxMasterData>"));
    auto b = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    r.exportToPdf(dir.path / "filter.pdf");
    const std::string text = pdfText(dir.path / "filter.pdf");
    EXPECT_EQ(text.find("hidden-item"), std::string::npos);
    EXPECT_NE(text.find("hammer #1"), std::string::npos) << text;
    EXPECT_NE(text.find("saw #2"), std::string::npos);
    EXPECT_NE(text.find("brush #3"), std::string::npos);
    size_t tools = 0;
    for (size_t p = text.find("Tools"); p != std::string::npos; p = text.find("Tools", p + 1)) ++tools;
    EXPECT_EQ(tools, 1u);
    EXPECT_NE(text.find("Paint"), std::string::npos);
}

TEST(ReportObjects, AbsurdSizesInALayoutAreIgnored) {
    TempDir dir;
    Report r;
    r.loadFromString(page(
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"inf\" Width=\"700\" Stretched=\"True\">"
        "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"1e300\" Width=\"300\" Height=\"18\" Text=\"STILL PRINTED\"/>"
        "<TfrxMemoView Name=\"B\" Left=\"nan\" Top=\"20\" Width=\"300\" Height=\"18\" Text=\"ALSO PRINTED\"/></TfrxReportTitle>",
        "PaperWidth=\"-5\" PaperHeight=\"1e308\""));
    ASSERT_TRUE(r.prepare());
    r.exportToPdf(dir.path / "absurd.pdf");
    EXPECT_EQ(pageCount(dir.path / "absurd.pdf"), 1);
    const std::string text = pdfText(dir.path / "absurd.pdf");
    EXPECT_NE(text.find("STILL PRINTED"), std::string::npos);
    EXPECT_NE(text.find("ALSO PRINTED"), std::string::npos);
}

TEST(ReportObjects, HighlightConditionsChangeFontAndFill) {
    TempDir dir;
    MemoryDataSet rows({"AMOUNT"});
    rows.addRow({Value::number(-12.5)});
    rows.addRow({Value::number(40)});
    Report r;
    r.loadFromString(page(
        "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"30\" Width=\"700\" DataSetName=\"rows\">"
        "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"28\" Font.Height=\"-20\" Text=\"[rows.&quot;AMOUNT&quot;]\" "
        "Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" Highlight.Color=\"65535\" Highlight.Condition=\"Value &lt; 0\"/>"
        "</TfrxMasterData>"));
    auto b = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "highlight.pdf";
    r.exportToPdf(pdf);
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("-12.5"), std::string::npos);
    EXPECT_NE(text.find("40"), std::string::npos);
    // The highlighted row uses the bold face and a yellow fill, the other neither.
    const std::string fonts = run("pdffonts " + quote(pdf));
    EXPECT_NE(fonts.find("LiberationSans-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("+LiberationSans "), std::string::npos) << fonts;
    const std::string ppm = run("pdftoppm -r 72 -f 1 -l 1 -x 0 -y 0 -W 250 -H 80 " + quote(pdf));
    const auto header = ppm.find("255\n");
    ASSERT_NE(header, std::string::npos);
    size_t yellow = 0;
    for (size_t i = header + 4; i + 2 < ppm.size(); i += 3)
        if (static_cast<unsigned char>(ppm[i]) > 200 && static_cast<unsigned char>(ppm[i + 1]) > 200 &&
            static_cast<unsigned char>(ppm[i + 2]) < 80)
            ++yellow;
    EXPECT_GT(yellow, 500u);
}
