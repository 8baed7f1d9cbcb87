#pragma once
// A report layout read from an .fr3 file: pages, bands and the objects on them.
// Sizes are in the format's screen units (96 per inch); paper and margins in millimetres
// are converted to them on loading.

#include "platform/report/expression.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace report {

struct Color {
    double r = 0, g = 0, b = 0;
    bool none = false;    // transparent
    static Color black() { return {}; }
    static Color transparent() { Color c; c.none = true; return c; }
};

struct FontSpec {
    std::string family = "Arial";
    double sizePx = 13;   // character height in screen units
    bool bold = false, italic = false, underline = false, strikeout = false;
    Color color;
};

struct FrameSpec {
    bool left = false, right = false, top = false, bottom = false;
    double width = 1;
    Color color;
    bool dashed = false;
    bool any() const { return left || right || top || bottom; }
};

struct FillSpec {
    enum class Kind { None, Solid, Gradient } kind = Kind::None;
    Color back = Color::transparent(), start, end;
    bool vertical = false;   // gradient from top to bottom (else left to right)
};

// A piece of memo text: literal text, or an expression whose value is formatted into it.
struct TextPart {
    std::string literal;
    std::shared_ptr<Node> expr;
};

struct DisplayFormat {
    enum class Kind { None, Numeric, DateTime, Boolean, Text } kind = Kind::None;
    std::string format;
    char decimalSeparator = 0, thousandSeparator = 0;   // 0: the report's settings
};

enum class ElementKind { Memo, Picture, Line, Shape, CheckBox, Barcode, Rich, Chart, Gradient, Subreport };

struct Element {
    ElementKind kind = ElementKind::Memo;
    std::string type, name;
    double left = 0, top = 0, width = 0, height = 0;
    FontSpec font;
    FrameSpec frame;
    FillSpec fill;
    bool visible = true;
    std::shared_ptr<Node> visibleExpr;

    // Memo and rich text.
    std::vector<TextPart> parts;
    enum class HAlign { Left, Right, Center, Block } hAlign = HAlign::Left;
    enum class VAlign { Top, Bottom, Center } vAlign = VAlign::Top;
    bool wordWrap = true;
    bool autoWidth = false;   // the memo is as wide as its text, on one line
    enum class Stretch { None, Actual, Max } stretch = Stretch::None;
    bool shiftDown = true;
    double gapX = 2, gapY = 1;
    DisplayFormat format;
    bool hideZeros = false;
    bool suppressRepeated = false;
    int rotation = 0;
    double lineSpacing = 2;
    std::string rtf;
    // Highlight: another font and fill where the condition holds ("Value" is the memo's value).
    std::shared_ptr<Node> highlightCondition;
    FontSpec highlightFont;
    FillSpec highlightFill;

    // Objects bound to one value: picture file, check box, barcode.
    std::shared_ptr<Node> valueExpr;
    std::vector<TextPart> valueTemplate;   // a picture's file name with [expressions]
    std::string constText;
    std::vector<unsigned char> embedded;   // a picture stored in the layout (JPEG, PNG or bitmap bytes)

    bool keepAspect = true, center = false, stretched = true;   // picture
    bool checked = false;
    bool checkCross = true;
    Color checkColor;                                          // check box
    std::string barType;
    bool showText = true;                                      // barcode
    enum class Shape { Rectangle, RoundRectangle, Ellipse, Triangle, Diagonal1, Diagonal2 } shape = Shape::Rectangle;
    bool diagonal = false;                                     // line

    // Chart: one bar series from a data set.
    std::string chartDataSet;
    std::shared_ptr<Node> chartLabel, chartValue, chartTopN;
    int chartSort = 0;      // 0 none, 1 ascending, 2 descending
    std::string chartOthers;

    // Subreport: the page whose bands print in its place, once for each time its band prints.
    std::string subPage;
    const struct PageLayout* subLayout = nullptr;   // linked after loading; null when no such page
};

enum class BandKind {
    ReportTitle, ReportSummary, PageHeader, PageFooter, MasterData, DetailData, SubdetailData,
    GroupHeader, GroupFooter, Header, Footer, Child, Overlay, ColumnHeader, ColumnFooter
};

struct Band {
    BandKind kind = BandKind::Child;
    std::string type, name;
    double top = 0, height = 0;
    bool stretched = false, keepTogether = false, startNewPage = false, reprintOnNewPage = false;
    bool printOnFirstPage = true, printOnLastPage = true, keepChild = false, visible = true;
    bool printIfDetailEmpty = false;
    bool allowSplit = false;
    std::shared_ptr<Node> filter;      // data bands: rows for which it is false are left out   // a data band with detail bands prints rows without details only when set
    std::string dataSetName;
    int rowCount = 0;
    int columns = 1;                   // data bands: rows printed side by side, left to right
    double columnWidth = 0, columnGap = 0;
    std::shared_ptr<Node> condition;
    std::string childName;
    Band* child = nullptr;
    Band* parentOfChild = nullptr;
    FillSpec fill;
    FrameSpec frame;
    std::vector<Element> elements;

    // Data bands: the bands printed around their rows.
    int level = 0;    // 1 master, 2 detail, 3 sub-detail
    Band* header = nullptr;
    Band* footer = nullptr;
    std::vector<Band*> groupHeaders;   // outermost first
    std::vector<Band*> groupFooters;   // parallel to groupHeaders; null where a group has none
    std::vector<Band*> details;
    Band* owner = nullptr;             // the data band a header, footer or group band belongs to

    std::vector<Node*> aggregates;     // aggregates that sum this data band's rows
    std::vector<Node*> ownAggregates;  // aggregates shown in this band: reset after it prints
    std::vector<std::pair<std::string, std::string>> footerFields;   // read again for the footers
};

struct PageLayout {
    std::string name;
    double paperWidth = 0, paperHeight = 0;
    double leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0;
    std::vector<std::unique_ptr<Band>> bands;
    Band* title = nullptr;
    Band* summary = nullptr;
    Band* pageHeader = nullptr;
    Band* pageFooter = nullptr;
    Band* overlay = nullptr;
    Band* columnHeader = nullptr;      // printed below the page header on every page
    Band* columnFooter = nullptr;      // printed above the page footer on every page
    std::vector<Band*> masters;
    bool titleBeforeHeader = true;
    FrameSpec frame;                               // drawn around the printable area
    FillSpec fill;                                 // the paper's colour
    std::vector<unsigned char> backPicture;        // drawn over the whole paper, under everything
    std::vector<double> columnLefts;               // page columns: the left of each (one column: empty)
    bool subreport = false;                        // printed only where a subreport names it
};

struct Layout {
    std::string fileName;
    std::vector<PageLayout> pages;
    std::vector<std::pair<std::string, std::string>> variables;   // name, expression text
    std::vector<std::string> warnings;
};

// Reads a layout; throws report::Error when the file cannot be read or is not an .fr3 layout.
std::unique_ptr<Layout> loadLayout(const std::filesystem::path& file);
std::unique_ptr<Layout> parseLayout(std::string_view xml, const std::string& fileName);

// Splits memo text into literal text and [expressions]; an expression that does not parse
// stays as text (reported through warnings).
std::vector<TextPart> parseTemplate(std::string_view text, std::string_view open, std::string_view close,
                                    std::vector<std::string>* warnings);

}  // namespace report
