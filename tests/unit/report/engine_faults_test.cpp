// Small layouts, one for each fault the engine once had, printed and read back: empty fields in
// sums, numbers handed over as text, text at the edges of its box, subreports, page columns,
// older picture framing, bad barcodes, Format and memos as wide as their text.
#include "pdf_tools.h"

#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"
#include "platform/report/text_engine.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace report;
using namespace reporttest;

namespace {

std::string page(const std::string& bands, const std::string& name = "Page1", const std::string& attrs = "") {
    return "<TfrxReportPage Name=\"" + name + "\" PaperWidth=\"210\" PaperHeight=\"297\"" + attrs + ">" + bands +
           "</TfrxReportPage>";
}

std::string title(const std::string& objects) {
    return "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"300\" Width=\"718\">" + objects + "</TfrxReportTitle>";
}

// A memo in Arial 13 px at the band's top left, 400 x 18, unless `attrs` place it otherwise.
std::string memo(const std::string& name, const std::string& text, const std::string& attrs = "") {
    std::string all = attrs;
    for (const char* a : {"Left=\"0\"", "Top=\"0\"", "Width=\"400\"", "Height=\"18\""}) {
        const std::string key = std::string(a).substr(0, std::string(a).find('=') + 1);
        if (attrs.find(key) == std::string::npos) all += std::string(" ") + a;
    }
    return "<TfrxMemoView Name=\"" + name + "\" Font.Name=\"Arial\" Font.Height=\"-13\" " + all + " Text=\"" + text + "\"/>";
}

// A band 20 high across the page, naming its child band where `child` is given.
std::string band(const std::string& tag, const std::string& name, int top, const std::string& child,
                 const std::string& objects, const std::string& attrs = "") {
    return "<" + tag + " Name=\"" + name + "\" Top=\"" + std::to_string(top) + "\" Height=\"20\" Width=\"718\"" +
           (child.empty() ? std::string() : " Child=\"" + child + "\"") + attrs + ">" + objects + "</" + tag + ">";
}

std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A 2 x 2 bitmap file of 24 bits a pixel.
std::string bitmapFile() {
    std::string pixels;
    for (int row = 0; row < 2; ++row) pixels += std::string("\x00\x00\xFF\x00\xFF\x00", 6) + std::string(2, '\0');
    std::string f = "BM" + le32(static_cast<uint32_t>(54 + pixels.size())) + le32(0) + le32(54);
    f += le32(40) + le32(2) + le32(2) + std::string("\x01\x00\x18\x00", 4) + le32(0) +
         le32(static_cast<uint32_t>(pixels.size())) + le32(2835) + le32(2835) + le32(0) + le32(0);
    return f + pixels;
}

// The natural width of a text in a font, measured by cairo itself at exact advances.
double cairoWidth(const std::string& text, const char* family, double size, bool bold) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(s);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, fo);
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_font_options_destroy(fo);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ext.x_advance;
}

struct Printed {
    std::string text, rawText, warnings;
    int pages = 0;
    std::string images, boxes;   // pdfimages -list; pdftotext -bbox
};

struct Box {
    double x0, y0, x1, y1;
    std::string word;
};

std::vector<Box> words(const std::string& bbox) {
    std::vector<Box> out;
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return out;
}

// The words of page `p` (from 1) of what pdftotext -bbox wrote; none past the last page.
std::vector<Box> pageWords(const std::string& bbox, int p) {
    size_t start = std::string::npos, from = 0;
    for (int i = 0; i < p; ++i, from = start + 1)
        if ((start = bbox.find("<page ", from)) == std::string::npos) return {};
    return words(bbox.substr(start, bbox.find("</page>", start) - start));
}

Printed print(const std::string& pages, const std::string& name) {
    TempDir dir;
    MemoryDataSet rows({"A", "B", "N", "M"});
    rows.addRow({Value(), Value(), Value::text("193021.07"), Value::text("11.0")});
    rows.addRow({Value::text("x"), Value(), Value::text("-5"), Value::text("not a number")});
    MemoryDataSet items({"X", "V"});
    for (int i = 1; i <= 80; ++i) items.addRow({Value::text("Item" + std::to_string(i)), Value::number(190000.25 + i)});
    Report r;
    r.loadFromString("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport>" + pages + "</TfrxReport>", name);
    auto b1 = r.bindDataSet("rows", rows);
    auto b2 = r.bindDataSet("items", items);
    Printed out;
    if (r.prepare()) {
        const auto pdf = dir.path / (name + ".pdf");
        r.exportToPdf(pdf);
        out.text = pdfText(pdf);
        out.rawText = pdfText(pdf, false);
        out.pages = pageCount(pdf);
        out.images = run("pdfimages -list " + quote(pdf));
        out.boxes = run("pdftotext -bbox " + quote(pdf) + " - 2>/dev/null");
    }
    for (const auto& w : r.warnings()) out.warnings += w + "\n";
    return out;
}

}  // namespace

TEST(ReportEngineFaults, EachLayoutPrintsWhatItWasGiven) {
    const std::string longTitle = "accounts.department@bright-star-trading.example";
    const double titleWidth = cairoWidth(longTitle, "Liberation Sans", 9, false);
    const double stemWidth = cairoWidth("Сер", "Liberation Sans", 13, false);
    struct Case {
        std::string what, pages;
        std::vector<std::string> shown, notShown;
        std::string warning;   // a warning that must be given; empty: none about the case
    };
    const std::vector<Case> cases = {
        {"an empty field plus an empty field stays empty; plus text stays text",
         page(title(memo("M1", "X[&lt;rows.&quot;A&quot;&gt; + &lt;rows.&quot;B&quot;&gt;]Y") +
                    "<TfrxMemoView Name=\"M2\" Left=\"0\" Top=\"30\" Width=\"400\" Height=\"18\" Text=\"[&#x27;Attention: &#x27; + "
                    "&lt;rows.&quot;B&quot;&gt;]|\"/>")),
         {"XY", "Attention: |"},
         {"X0Y"}},
        {"a number handed over as text takes the display format",
         page("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" Width=\"718\" DataSetName=\"rows\">" +
              memo("N", "[&lt;rows.&quot;N&quot;&gt;]",
                   "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" DisplayFormat.DecimalSeparator=\".\"") +
              "<TfrxMemoView Name=\"M\" Left=\"400\" Top=\"0\" Width=\"200\" Height=\"18\" DisplayFormat.Kind=\"fkNumeric\" "
              "DisplayFormat.FormatStr=\"#,##0.00\" Text=\"[&lt;rows.&quot;M&quot;&gt;]\"/></TfrxMasterData>"),
         {"193,021.07", "11.00", "-5.00", "not a number"},
         {"193021.07", "11.0 "}},
        {"a text that fits its width stays on its line",
         page(title("<TfrxMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"" + std::to_string(titleWidth + 4 + 1) +
                    "\" Height=\"14\" Font.Name=\"Arial\" Font.Height=\"-9\" Text=\"" + longTitle + "\"/>")),
         {longTitle},
         {}},
        {"a word broken at the edge gets no hyphen",
         page(title("<TfrxMemoView Name=\"Narrow\" Left=\"0\" Top=\"0\" Width=\"" + std::to_string(stemWidth + 4 + 2) +
                    "\" Height=\"200\" Font.Name=\"Arial\" Font.Height=\"-13\" Text=\"Серія Сер\"/>")),
         {"Сер\nія"},
         {"-", "\u2010"}},
        {"a subreport prints its page once for each row of its band",
         page("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"40\" Width=\"718\" DataSetName=\"rows\">" +
              memo("Row", "Row [Line#]") +
              "<TfrxSubreport Name=\"Sub\" Left=\"40\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page2\"/></TfrxMasterData>") +
             page("<TfrxMasterData Name=\"SubRows\" Top=\"0\" Height=\"18\" Width=\"300\" RowCount=\"2\">" +
                      memo("Inner", "Inner [Line#]") + "</TfrxMasterData>",
                  "Page2"),
         {"Row 1", "Row 2", "Inner 1", "Inner 2"},
         {"TfrxSubreport"}},
        {"subreports that name each other in a ring are cut where it closes",
         page("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"40\" Width=\"718\" RowCount=\"1\">" + memo("Top", "Top") +
              "<TfrxSubreport Name=\"S1\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page2\"/></TfrxMasterData>") +
             page("<TfrxMasterData Name=\"M2\" Top=\"0\" Height=\"40\" Width=\"718\" RowCount=\"1\">" + memo("Two", "Two") +
                      "<TfrxSubreport Name=\"S2\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page3\"/></TfrxMasterData>",
                  "Page2") +
             page("<TfrxMasterData Name=\"M3\" Top=\"0\" Height=\"40\" Width=\"718\" RowCount=\"1\">" + memo("Three", "Three") +
                      "<TfrxSubreport Name=\"S3\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page2\"/></TfrxMasterData>",
                  "Page3"),
         {"Top", "Two", "Three"},
         {},
         "leads back"},
        {"a page of two columns fills the first, then the second",
         page("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" Width=\"340\" DataSetName=\"items\">" +
                  memo("Item", "[&lt;items.&quot;X&quot;&gt;]", "Width=\"300\"") + "</TfrxMasterData>",
              "Page1", " Columns=\"2\" ColumnWidth=\"95\""),
         {"Item1", "Item80"},
         {"columns are printed as one"}},
        {"a bitmap in the older Data framing",
         page(title("<TfrxPictureView Name=\"Old\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\" Picture.PropData=\"" +
                    hex(std::string("\x04" "Data\x0A", 6) + le32(static_cast<uint32_t>(8 + 4 + bitmapFile().size())) +
                        "\x07TBitmap" + le32(static_cast<uint32_t>(bitmapFile().size())) + bitmapFile()) +
                    "\"/>" + memo("After", "After", "Top=\"40\""))),
         {"After"},
         {"not printed"}},
        {"a barcode that cannot be encoded is named",
         page(title("<TfrxBarCodeView Name=\"Bad\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"60\" BarType=\"bcCodeEAN13\" "
                    "Text=\"not digits\"/>")),
         {},
         {},
         "barcode \"Bad\": cannot encode"},
        {"Format with an array of values",
         page(title(memo("F", "[Format(&#x27;%.2f and %d of %s&#x27;, [3.14159, 7, &#x27;ten&#x27;])]"))),
         {"3.14 and 7 of ten"},
         {}},
        {"a memo of no width that grows to its text",
         page(title("<TfrxMemoView Name=\"Auto\" Left=\"0\" Top=\"0\" Width=\"0\" Height=\"18\" AutoWidth=\"True\" "
                    "Text=\"Whole words\"/>")),
         {"Whole words"},
         {"AutoWidth"}},
    };
    for (const auto& c : cases) {
        const Printed p = print(c.pages, "case");
        const std::string all = p.text + "\n" + p.warnings;
        for (const auto& s : c.shown) EXPECT_NE(p.text.find(s), std::string::npos) << c.what << ": " << s << "\n" << all;
        for (const auto& s : c.notShown) EXPECT_EQ(all.find(s), std::string::npos) << c.what << ": " << s << "\n" << all;
        if (!c.warning.empty()) {
            EXPECT_NE(p.warnings.find(c.warning), std::string::npos) << c.what << "\n" << all;
        }
    }
}

// Text a box cuts is named once in the warnings whatever cuts it (a box of several lines whose
// text does not wrap, Chinese without spaces wrapped past the box's lines), and so is a barcode
// printed other than it was given, or not at all; what prints whole is not named.
TEST(ReportEngineFaults, CutTextAndAlteredBarcodesAreNamedOnce) {
    const std::string chinese = "这是一段没有空格的中文文本它在两行的框里会丢掉一些字符";   // 27 characters, 3 lines of the box
    const std::string shortChinese = "没有空格的中文文本";                                   // 9: one line
    struct Case {
        std::string what, objects;
        std::string named;     // a warning that stands once
        std::string unnamed;   // an object no warning names
    };
    const auto barcode = [](const std::string& name, const std::string& type, const std::string& data) {
        return "<TfrxBarCodeView Name=\"" + name + "\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"60\" BarType=\"" + type +
               "\" Text=\"" + data + "\"/>";
    };
    const std::vector<Case> cases = {
        {"a memo that does not wrap, in a box of three lines",
         memo("NoWrap", "A caption far too wide for its box", "Width=\"100\" Height=\"50\" WordWrap=\"False\""),
         "text wider than its box is cut at the box edge: NoWrap\n", ""},
        {"the same, centred", memo("NoWrap", "A caption far too wide for its box", "Width=\"100\" Height=\"50\" WordWrap=\"False\" HAlign=\"haCenter\""),
         "text wider than its box is cut at the box edge: NoWrap\n", ""},
        {"a memo that does not wrap and fits its box of three lines",
         memo("NoWrap", "Short&#13;&#10;Lines", "Width=\"100\" Height=\"50\" WordWrap=\"False\""), "", "NoWrap"},
        {"Chinese without spaces in a box of two lines",
         memo("Chinese", chinese, "Width=\"120\" Height=\"36\""), "text wider than its box is cut at the box edge: Chinese\n", ""},
        {"Chinese without spaces that fits its two lines", memo("Chinese", shortChinese, "Width=\"120\" Height=\"36\""), "",
         "Chinese"},
        {"a barcode that cannot be encoded", barcode("Bad", "bcCodeEAN13", "not digits"), "barcode \"Bad\"", ""},
        {"an interleaved 2 of 5 value of an odd number of digits", barcode("Odd", "bcCode_2_5_interleaved", "12345"),
         "barcode \"Odd\": \"12345\" has an odd number of digits; printed as \"012345\"\n", ""},
        {"an interleaved 2 of 5 value of an even number of digits", barcode("Even", "bcCode2_5interleaved", "123456"), "", "Even"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Printed p = print(page(title(c.objects)), "cut");
        EXPECT_EQ(p.pages, 1);
        if (!c.named.empty()) {
            EXPECT_EQ(count(p.warnings, c.named), 1u) << p.warnings;
        }
        if (!c.unnamed.empty()) {
            EXPECT_EQ(p.warnings.find(c.unnamed), std::string::npos) << p.warnings;
        }
    }
}

TEST(ReportEngineFaults, SubreportsPageColumnsAndPicturesPlaceWhatTheyPrint) {
    // Two columns of 80 rows: one page, and the rows of the second column stand beside those of the first.
    const Printed columns = print(page("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" Width=\"340\" DataSetName=\"items\">" +
                                           memo("Item", "[&lt;items.&quot;X&quot;&gt;]", "Width=\"300\"") + "</TfrxMasterData>",
                                       "Page1", " Columns=\"2\" ColumnWidth=\"95\""),
                                  "columns");
    EXPECT_EQ(columns.pages, 1) << columns.warnings;
    bool besideFirst = false;
    for (const auto& l : reporttest::lines(columns.text))
        if (l.find("Item1 ") != std::string::npos && l.find("Item") != l.rfind("Item")) besideFirst = true;
    EXPECT_TRUE(besideFirst) << columns.text;

    // The subreport's rows follow each row of its band, in order.
    const Printed sub = print(
        page("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"40\" Width=\"718\" DataSetName=\"rows\">" + memo("Row", "Row [Line#]") +
             "<TfrxSubreport Name=\"Sub\" Left=\"40\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page2\"/></TfrxMasterData>") +
            page("<TfrxMasterData Name=\"SubRows\" Top=\"0\" Height=\"18\" Width=\"300\" RowCount=\"2\">" +
                     memo("Inner", "Inner [Line#]") + "</TfrxMasterData>",
                 "Page2"),
        "sub");
    EXPECT_EQ(sub.pages, 1);   // the subreport's page prints nowhere else
    const std::string& t = sub.rawText;
    const size_t r1 = t.find("Row 1"), i1 = t.find("Inner 1"), r2 = t.find("Row 2"), i2 = t.rfind("Inner 2");
    EXPECT_TRUE(r1 < i1 && i1 < r2 && r2 < i2) << t;
    EXPECT_EQ(count(t, "Inner 1"), 2u) << t;

    // A group kept together that runs onto the next page repeats its heading there, as it printed.
    const Printed group = print(page("<TfrxGroupHeader Name=\"G\" Top=\"0\" Height=\"20\" Width=\"718\" Condition=\"'one'\" "
                                     "KeepTogether=\"True\" ReprintOnNewPage=\"True\">" + memo("Heading", "Group of [&lt;items.&quot;X&quot;&gt;]") +
                                     "</TfrxGroupHeader><TfrxMasterData Name=\"MD\" Top=\"40\" Height=\"20\" Width=\"718\" "
                                     "DataSetName=\"items\">" + memo("Item", "[&lt;items.&quot;X&quot;&gt;]") +
                                     "</TfrxMasterData><TfrxGroupFooter Name=\"GF\" Top=\"80\" Height=\"20\" Width=\"718\">" +
                                     memo("Foot", "End of group") + "</TfrxGroupFooter>"),
                                "group");
    EXPECT_EQ(group.pages, 2) << group.warnings;
    const auto pages = pdfPagesOf(group.text);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[1].find("Group of Item1\n"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("Item80"), std::string::npos);

    // A chart of twenty bars with long labels and values: no two of its texts overlap.
    const Printed chart = print(page(title("<TfrxChartView Name=\"Chart\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"290\" "
                                           "Font.Name=\"Arial\" Font.Height=\"-11\"><SeriesData><item DataSetName=\"items\" "
                                           "XSource=\"'Product ' + &lt;items.&quot;X&quot;&gt;\" YSource=\"&lt;items.&quot;V&quot;&gt;\" "
                                           "TopN=\"20\" SortOrder=\"soDescending\"/></SeriesData></TfrxChartView>")),
                                "chart");
    const auto texts = words(chart.boxes);
    EXPECT_GE(texts.size(), 40u) << chart.boxes;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const Box &a = texts[i], &b = texts[j];
            const bool overlap = a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
            EXPECT_FALSE(overlap) << a.word << " and " << b.word;
        }

    // The older framing's bitmap is drawn.
    const Printed picture = print(
        page(title("<TfrxPictureView Name=\"Old\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\" Picture.PropData=\"" +
                   hex(std::string("\x04" "Data\x0A", 6) + le32(static_cast<uint32_t>(8 + 4 + bitmapFile().size())) + "\x07TBitmap" +
                       le32(static_cast<uint32_t>(bitmapFile().size())) + bitmapFile()) +
                   "\"/>")),
        "picture");
    EXPECT_NE(picture.images.find("    2     2 "), std::string::npos) << picture.images << picture.warnings;
}

TEST(ReportEngineFaults, ALineIsKeptWhenItsBaselineFitsTheBox) {
    // The box is a little short of the two lines' full height: the second line's descent overshoots.
    TextEngine text;
    Element e;
    e.font.family = "Arial";
    e.font.sizePx = 13;
    const double full = text.measureHeight(e, "First\nSecond", 400);
    const std::string height = std::to_string(full - 1.5);
    const Printed p = print(page(title(memo("Box", "First&#13;&#10;Second", "Height=\"" + height + "\""))), "baseline");
    EXPECT_NE(p.text.find("Second"), std::string::npos) << height << "\n" << p.text;
    // A box that ends above the second baseline still shows the first line only.
    const Printed cut = print(page(title(memo("Box", "First&#13;&#10;Second", "Height=\"" + std::to_string(full - 6) + "\""))), "cut");
    EXPECT_NE(cut.text.find("First"), std::string::npos);
    EXPECT_EQ(cut.text.find("Second"), std::string::npos) << cut.text;
}

// A label (a box with room for one line) a little narrower than its text keeps the text whole on
// its line; one far too narrow keeps it on its line too, cut at the box edge and named in the
// warnings. A box with room for more lines still wraps.
TEST(ReportEngineFaults, LabelsKeepTheirTextOnTheirLine) {
    struct Label {
        std::string name, text, attrs;
        double share;   // the box's width as a share of the text's
        double font = 13;
        bool bold = false;
    };
    const std::vector<Label> labels = {
        {"Due", "Due date:", "", 0.99},
        {"Labour", "Labour value total:", "", 0.97},
        {"Tax", "СЧЕТ - ФАКТУРА №", "", 0.998, 16, true},
        {"Right", "Customer name", "HAlign=\"haRight\"", 0.98},
        {"Centre", "Quantity", "HAlign=\"haCenter\" VAlign=\"vaCenter\"", 0.975},
        {"Narrow", "A caption far too wide", "", 0.7},
    };
    TextEngine measure;
    std::string objects;
    double top = 0;
    for (const auto& l : labels) {
        Element e;
        e.font.family = "Arial";
        e.font.sizePx = l.font;
        e.font.bold = l.bold;
        const double width = measure.measureWidth(e, l.text) * l.share;
        objects += "<TfrxMemoView Name=\"" + l.name + "\" Left=\"10\" Top=\"" + std::to_string(top) + "\" Width=\"" +
                   std::to_string(width) + "\" Height=\"" + std::to_string(l.font * 1.4) + "\" Font.Name=\"Arial\" Font.Height=\"-" +
                   std::to_string(static_cast<int>(l.font)) + "\" Font.Style=\"" + (l.bold ? "1" : "0") + "\" " + l.attrs +
                   " Text=\"" + l.text + "\"/>";
        top += 40;
    }
    objects += "<TfrxMemoView Name=\"Paragraph\" Left=\"10\" Top=\"" + std::to_string(top) +
               "\" Width=\"60\" Height=\"40\" Font.Name=\"Arial\" Font.Height=\"-13\" Text=\"Two words\"/>";
    const Printed p = print(page("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"400\" Width=\"718\">" + objects +
                                 "</TfrxReportTitle>"),
                            "labels");
    const std::vector<Box> boxes = words(p.boxes);
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        EXPECT_NE(p.rawText.find(l.text + "\n"), std::string::npos) << p.rawText;
        // Every word of the label on one line.
        std::string first = l.text.substr(0, l.text.find(' '));
        const auto at = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.word == first; });
        ASSERT_NE(at, boxes.end());
        for (auto b = at; b != boxes.end() && b - at < 6; ++b) {
            if (l.text.find(b->word) != std::string::npos) {
                EXPECT_NEAR(b->y0, at->y0, 0.5) << b->word;
            }
        }
    }
    EXPECT_NE(p.warnings.find("text wider than its box is cut at the box edge: Narrow\n"), std::string::npos) << p.warnings;
    const auto two = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.word == "Two"; });
    const auto words2 = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.word == "words"; });
    ASSERT_TRUE(two != boxes.end() && words2 != boxes.end());
    EXPECT_GT(words2->y0, two->y0 + 5);   // a paragraph box wraps
}

// Labels turned on their side and words a hair wider than their line keep every character on
// their line, within the same tolerance as labels across the page; a box a hair short of two lines
// holds two. Those still cut are all named.
TEST(ReportEngineFaults, TurnedLabelsAndHairWideWordsPrintWhole) {
    TextEngine measure;
    Element bold12;
    bold12.font.family = "Arial";
    bold12.font.sizePx = 12;
    bold12.font.bold = true;
    // "COBRANÇA:" turned downwards in a box 2 % shorter than the text.
    const double cobranca = (measure.measureWidth(bold12, "COBRANÇA:") - 4) / 1.02 + 4;
    const auto object = [](const std::string& name, const std::string& text, double w, double h, double top, int height,
                           const std::string& more = "") {
        return "<TfrxMemoView Name=\"" + name + "\" Left=\"20\" Top=\"" + std::to_string(top) + "\" Width=\"" + std::to_string(w) +
               "\" Height=\"" + std::to_string(h) + "\" Font.Name=\"Arial\" Font.Height=\"-" + std::to_string(height) +
               "\" Font.Style=\"1\" " + more + " Text=\"" + text + "\"/>";
    };
    const std::string objects =
        object("Estoque", "ESTOQUE:", 13.2, 66.1, 0, 12, "Rotation=\"90\"") +
        object("Cobranca", "COBRANÇA:", 13.2, cobranca, 80, 12, "Rotation=\"270\"") +
        object("Deposito", "ESTOQUE DEPÓSITO:", 73.7, 36, 180, 13) +
        object("Usada", "Q.Usada do Estoque:", 68, 28.3, 230, 11) +
        object("TurnedNarrow", "SALDO GERAL DA LOJA:", 13.2, 66.1, 280, 12, "Rotation=\"90\"") +
        object("Broken", "SALDO ARMAZENAGENS:", 73.7, 36, 360, 13);
    const Printed p = print(page("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"420\" Width=\"718\">" + objects +
                                 "</TfrxReportTitle>"),
                            "turned");
    const std::vector<Box> boxes = words(p.boxes);
    const auto word = [&](const std::string& w) {
        return std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.word == w; });
    };
    constexpr double pt = 0.75;   // points per screen unit
    for (const auto& [text, length] : std::vector<std::pair<std::string, double>>{{"ESTOQUE:", 66.1}, {"COBRANÇA:", cobranca}}) {
        SCOPED_TRACE(text);
        const auto at = word(text);
        if (at == boxes.end()) {   // one word, not broken over two lines
            ADD_FAILURE() << p.boxes;
            continue;
        }
        EXPECT_LE(at->y1 - at->y0, length * 1.04 * pt + 0.5);
        EXPECT_LE(at->x1 - at->x0, 13.2 * 1.5 * pt);   // one line across the turned box
    }
    // The wider word keeps its line below the first, inside the box's two lines.
    const auto estoque = word("ESTOQUE"), deposito = word("DEPÓSITO:");
    EXPECT_TRUE(estoque != boxes.end() && deposito != boxes.end()) << p.boxes;
    if (estoque != boxes.end() && deposito != boxes.end()) {
        EXPECT_GT(deposito->y0, estoque->y0 + 5);
        EXPECT_LE(deposito->y1, estoque->y0 + 36 * pt);
        EXPECT_LE(deposito->x1 - estoque->x0, 73.7 * 1.04 * pt);
    }
    // A box 0.3 short of two lines holds both.
    const auto usada = word("Q.Usada"), second = word("Estoque:");
    ASSERT_TRUE(usada != boxes.end() && second != boxes.end()) << p.boxes;
    EXPECT_GT(second->y0, usada->y0 + 5);
    EXPECT_LE(second->y1, usada->y0 + 28.3 * pt + 1);
    // Those still cut are named, every one, and no other.
    const std::string cut = "text wider than its box is cut at the box edge: ";
    const size_t at = p.warnings.find(cut);
    ASSERT_NE(at, std::string::npos) << p.warnings;
    const std::string named = p.warnings.substr(at + cut.size(), p.warnings.find('\n', at) - at - cut.size());
    EXPECT_EQ(named, "TurnedNarrow, Broken");
}

// A line a hair taller than its box (a label of 9 px in a box 10.35 high with gaps of 2) keeps
// its cedilla and descenders below the box when set at the top, its capitals above it when set
// at the bottom, turned on its side or not: its ink across the line is that of the same line in
// a box four times as deep.
TEST(ReportEngineFaults, ALineAHairTallerThanItsBoxKeepsItsDescentAndItsCapitals) {
    constexpr int scale = 4;   // device pixels a screen unit
    const auto inkAcross = [&](const Element& e, double across) {
        const double along = 160;
        const double w = e.rotation == 0 ? along : across, h = e.rotation == 0 ? across : along;
        const int pw = static_cast<int>((w + 60) * scale), ph = static_cast<int>((h + 60) * scale);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        TextEngine engine;
        engine.draw(cr, e, "COBRANÇA: gpq", 30, 30, w, h);
        cairo_surface_flush(s);
        int first = -1, last = -1;
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                if (data[y * stride + x * 4] >= 128) continue;   // blue channel: white paper, black ink
                const int at = e.rotation == 0 ? y : x;
                first = first < 0 ? at : std::min(first, at);
                last = std::max(last, at);
            }
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return last < 0 ? 0 : last - first + 1;
    };
    for (const int rotation : {0, 90, 270})
        for (const auto vAlign : {Element::VAlign::Top, Element::VAlign::Bottom}) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + (vAlign == Element::VAlign::Top ? " top" : " bottom"));
            Element e;
            e.font.family = "Tahoma";
            e.font.sizePx = 9;
            e.font.bold = true;
            e.gapX = e.gapY = 2;
            e.rotation = rotation;
            e.vAlign = vAlign;
            const int whole = inkAcross(e, 41.4);
            EXPECT_GT(whole, 8 * scale);
            EXPECT_GE(inkAcross(e, 10.35), whole - 1);
        }
}

// What prepare and export could not print reaches the caller through warnings(), each named.
TEST(ReportEngineFaults, EveryWarningReachesTheCaller) {
    // A picture whose header claims 30,000 x 30,000 pixels: found only when it is drawn.
    std::string big = "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(30000) + le32(30000) +
                      std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    const Printed picture = print(page(title("<TfrxPictureView Name=\"Big\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\" "
                                             "Picture.PropData=\"" + hex("\x07TBitmap" + le32(static_cast<uint32_t>(big.size())) + big) +
                                             "\"/>" + memo("After", "After", "Top=\"40\""))),
                                  "picture");
    EXPECT_NE(picture.text.find("After"), std::string::npos);
    EXPECT_NE(picture.warnings.find("picture \"Big\": picture of 30000 x 30000 pixels is too large"), std::string::npos)
        << picture.warnings;

    // Seven labels cut at their box edge: all seven named, in one warning.
    std::string narrow;
    for (int i = 1; i <= 7; ++i)
        narrow += memo("Cut" + std::to_string(i), "A caption far too wide for its box",
                       "Width=\"60\" Top=\"" + std::to_string(i * 20) + "\"");
    const Printed labels = print(page(title(narrow)), "labels");
    EXPECT_NE(labels.warnings.find("cut at the box edge: Cut1, Cut2, Cut3, Cut4, Cut5, Cut6, Cut7\n"), std::string::npos)
        << labels.warnings;
    EXPECT_EQ(labels.warnings.find(" more"), std::string::npos) << labels.warnings;

    // Two pages that are each other's subreport leave nothing to print, and say so.
    const Printed ring = print(page("<TfrxMasterData Name=\"M1\" Top=\"0\" Height=\"40\" Width=\"718\" RowCount=\"1\">" + memo("One", "One") +
                                    "<TfrxSubreport Name=\"S1\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"P2\"/></TfrxMasterData>",
                                    "P1") +
                                   page("<TfrxMasterData Name=\"M2\" Top=\"0\" Height=\"40\" Width=\"718\" RowCount=\"1\">" + memo("Two", "Two") +
                                            "<TfrxSubreport Name=\"S2\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"P1\"/></TfrxMasterData>",
                                        "P2"),
                               "ring");
    EXPECT_EQ(ring.pages, 0);
    EXPECT_NE(ring.warnings.find("nothing to print: every report page is printed only by a subreport (P1, P2)"), std::string::npos)
        << ring.warnings;

    // Format with a directive too wide prints the plain value, as a display format does.
    const Printed format = print(page(title(memo("F", "[Format(&#x27;%999999999.9f&#x27;, [1.5])]|") +
                                            memo("D", "[1.5]|", "Top=\"20\" DisplayFormat.Kind=\"fkNumeric\" "
                                                                "DisplayFormat.FormatStr=\"%999999999.9f\""))),
                                 "format");
    EXPECT_EQ(count(format.text, "1.5|"), 2u) << format.text;
    EXPECT_NE(format.warnings.find("Format: \"%999999999.9f\": width or precision beyond 255; the plain value is printed"),
              std::string::npos)
        << format.warnings;
    EXPECT_NE(format.warnings.find("object \"D\": display format \"%999999999.9f\""), std::string::npos) << format.warnings;
}

// Faces the layouts name that are not installed: a fixed-width one stays fixed-width, the
// vertical variant "@Face" is the face itself.
TEST(ReportEngineFaults, FontNamesOfLayoutsFindTheirFaces) {
    const std::vector<std::pair<std::string, std::string>> faces = {
        {"Lucida Console", "DejaVu Sans Mono"}, {"@Arial Unicode MS", "Liberation Sans"}, {"Arial Unicode MS", "Liberation Sans"},
        {"@Arial", "Liberation Sans"},          {"@SimSun", "WenQuanYi Micro Hei"},       {"@", "Liberation Sans"},
        {"Some Face", "Some Face"}};
    for (const auto& [given, found] : faces) EXPECT_EQ(fontFamilyFor(given), found) << given;
    TextEngine measure;
    Element e;
    e.font.family = "Lucida Console";
    e.font.sizePx = 12;
    EXPECT_NEAR(measure.measureWidth(e, "iiiiiiiiii"), measure.measureWidth(e, "WWWWWWWWWW"), 0.01);
}

// The child bands of the page header, the column header and the column and page footers print
// with their band on every page, one under the other; the rows stay clear of the footers' room.
TEST(ReportEngineFaults, ChildBandsOfThePagesOwnBandsPrintOnEveryPage) {
    const Printed printed = print(
        page(band("TfrxPageHeader", "PH", 0, "PHC", memo("PHM", "Head")) +
             band("TfrxChild", "PHC", 30, "PHC2", memo("PHCM", "Headchild [Page#]")) +
             band("TfrxChild", "PHC2", 60, "", memo("PHC2M", "Secondheadchild")) +
             band("TfrxColumnHeader", "CH", 90, "CHC", memo("CHM", "Columns")) +
             band("TfrxChild", "CHC", 120, "", memo("CHCM", "Columntitles")) +
             "<TfrxMasterData Name=\"MD\" Top=\"150\" Height=\"40\" Width=\"718\" DataSetName=\"items\">" +
             memo("X", "[&lt;items.&quot;X&quot;&gt;]") + "</TfrxMasterData>" +
             band("TfrxColumnFooter", "CF", 200, "CFC", memo("CFM", "Columnfoot")) +
             band("TfrxChild", "CFC", 230, "", memo("CFCM", "Columnfootchild")) +
             band("TfrxPageFooter", "PF", 900, "PFC", memo("PFM", "Foot")) +
             band("TfrxChild", "PFC", 930, "", memo("PFCM", "Footchild [Page#]"))),
        "page_children");
    ASSERT_GT(printed.pages, 1) << printed.warnings;
    for (int p = 1; p <= printed.pages; ++p)
        for (const std::string& shown : {"Headchild " + std::to_string(p), "Footchild " + std::to_string(p)})
            EXPECT_NE(printed.text.find(shown), std::string::npos) << shown << "\n" << printed.text;
    const auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = printed.text.find(what); at != std::string::npos; at = printed.text.find(what, at + 1)) ++n;
        return n;
    };
    for (const char* each : {"Secondheadchild", "Columntitles", "Columnfootchild"}) EXPECT_EQ(count(each), printed.pages) << each;
    EXPECT_EQ(count("Item"), 80);

    // Page by page: the header's children below the header, the rows below them and above the
    // column footer, its child and the page footer with its child, in that order.
    for (int p = 1; p <= printed.pages; ++p) {
        std::map<std::string, Box> at;
        double rowsTop = 1e9, rowsBottom = 0;
        for (const Box& w : pageWords(printed.boxes, p)) {
            if (w.word.rfind("Item", 0) == 0) {
                rowsTop = std::min(rowsTop, w.y0);
                rowsBottom = std::max(rowsBottom, w.y1);
            } else {
                at.emplace(w.word, w);
            }
        }
        SCOPED_TRACE(p);
        const char* order[] = {"Head", "Headchild", "Secondheadchild", "Columns", "Columntitles"};
        for (size_t i = 1; i < std::size(order); ++i)
            EXPECT_LE(at[order[i - 1]].y1, at[order[i]].y0 + 0.5) << order[i];
        EXPECT_LE(at["Columntitles"].y1, rowsTop + 0.5);
        const char* below[] = {"Columnfoot", "Columnfootchild", "Foot", "Footchild"};
        EXPECT_LE(rowsBottom, at["Columnfoot"].y0 + 0.5);
        for (size_t i = 1; i < std::size(below); ++i) EXPECT_LE(at[below[i - 1]].y1, at[below[i]].y0 + 0.5) << below[i];
    }
}

// A page footer that grows with its memo, or whose child does, keeps the room it takes as built:
// the rows end above the column footer and the column footer above the footer's first line, and
// the footer's last line stays on the paper. One that grows further by the page's end goes on
// into the bottom margin.
TEST(ReportEngineFaults, AStretchingPageFooterKeepsTheRoomItTakes) {
    std::string note;
    for (int i = 1; i <= 12; ++i) note += (i > 1 ? "&#13;&#10;Note" : "Note") + std::to_string(i);
    const std::string grows = memo("PFN", note, "StretchMode=\"smActualHeight\"");
    const std::string repeated = memo("PFR", "Pagefoot", "Left=\"450\" SuppressRepeated=\"True\"");   // shows again on each page
    const std::string stretched = " Stretched=\"True\"";
    const std::string rows = "<TfrxMasterData Name=\"MD\" Top=\"150\" Height=\"20\" Width=\"718\" DataSetName=\"items\">" +
                             memo("X", "[&lt;items.&quot;X&quot;&gt;]") + "</TfrxMasterData>" +
                             band("TfrxColumnFooter", "CF", 200, "", memo("CFM", "Columnfoot"));
    // Line# is 0 at the start of the first page and at the end of the last: on the first page the
    // footer grows after the rows were placed, on the last it prints one line.
    const std::string growsLate = memo("PFL", "[IIF(&lt;Line#&gt; = 0, &#x27;Note1&#x27;, &#x27;Note1&#x27; + #13#10 + &#x27;Note2&#x27;)]",
                                       "StretchMode=\"smActualHeight\"");
    const struct {
        std::string what, footer, lastLine;
        int pagesWithout;   // pages without the last line
    } footers[] = {
        {"the footer's own memo", band("TfrxPageFooter", "PF", 900, "", grows + repeated, stretched), "Note12", 0},
        {"the memo of the footer's child",
         band("TfrxPageFooter", "PF", 900, "PFC", repeated) + band("TfrxChild", "PFC", 930, "", grows, stretched), "Note12", 0},
        {"a memo grown by the page's end", band("TfrxPageFooter", "PF", 900, "", growsLate + repeated, stretched), "Note2", 1},
    };
    for (const auto& [what, footer, lastLine, pagesWithout] : footers) {
        SCOPED_TRACE(what);
        const Printed printed = print(page(rows + footer), "stretching_footer");
        ASSERT_GT(printed.pages, 1) << printed.warnings;
        EXPECT_EQ(printed.warnings, "");
        int shown = 0;
        for (int p = 1; p <= printed.pages; ++p) {
            SCOPED_TRACE(p);
            double rowsBottom = 0, columnFootTop = 0, columnFootBottom = 0, noteTop = 1e9, noteBottom = 0;
            for (const Box& w : pageWords(printed.boxes, p)) {
                if (w.word.rfind("Item", 0) == 0) {
                    rowsBottom = std::max(rowsBottom, w.y1);
                    ++shown;
                } else if (w.word == "Columnfoot") {
                    columnFootTop = w.y0;
                    columnFootBottom = w.y1;
                } else if (w.word.rfind("Note", 0) == 0) {
                    noteTop = std::min(noteTop, w.y0);
                    noteBottom = std::max(noteBottom, w.y1);
                }
            }
            EXPECT_LE(rowsBottom, columnFootTop + 0.5);
            EXPECT_LE(columnFootBottom, noteTop + 0.5);
            EXPECT_LE(noteBottom, 297 / 25.4 * 72);   // A4 in points
        }
        EXPECT_EQ(shown, 80);
        EXPECT_EQ(count(printed.text, lastLine), static_cast<size_t>(printed.pages - pagesWithout));
        EXPECT_EQ(count(printed.text, "Pagefoot"), static_cast<size_t>(printed.pages));
    }
}

// The overlay's child band prints with it on every page, below it.
TEST(ReportEngineFaults, TheOverlaysChildPrintsWithIt) {
    const Printed printed =
        print(page(band("TfrxOverlay", "OV", 0, "OVC", memo("OVM", "Draft")) +
                   band("TfrxChild", "OVC", 30, "", memo("OVCM", "Draftchild")) +
                   "<TfrxMasterData Name=\"MD\" Top=\"150\" Height=\"40\" Width=\"718\" DataSetName=\"items\">" +
                   memo("X", "[&lt;items.&quot;X&quot;&gt;]") + "</TfrxMasterData>"),
              "overlay_child");
    ASSERT_GT(printed.pages, 1) << printed.warnings;
    EXPECT_EQ(printed.warnings, "");
    EXPECT_EQ(count(printed.text, "Draftchild"), static_cast<size_t>(printed.pages));
    for (int p = 1; p <= printed.pages; ++p) {
        std::map<std::string, Box> at;
        for (const Box& w : pageWords(printed.boxes, p)) at.emplace(w.word, w);
        ASSERT_TRUE(at.count("Draft") && at.count("Draftchild")) << p;
        EXPECT_LE(at["Draft"].y1, at["Draftchild"].y0 + 0.5) << p;
    }
}
