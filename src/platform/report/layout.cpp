/*
 * Reads an XML report layout into a Layout of pages, bands and elements for the report engine.
 * parseLayout parses the XML with pugixml and hands the root element to a Loader. The Loader
 * checks the root tag, collects the variables, loads each visible report page with its bands and
 * their objects, and then links subreports to the pages they name. Helper functions turn attribute
 * text into numbers, flags, colours, fonts, frames, fills and embedded pictures, falling back to
 * defaults on missing or unreadable values. What the engine cannot print is gathered while loading
 * and added to the layout's warnings as grouped lists at the end. parseTemplate splits memo text
 * into literal parts and parsed expressions.
 */
#include "platform/report/layout.h"

#include "platform/report/error.h"
#include "platform/report/layout_attributes.h"
#include "platform/report/layout_structure.h"
#include "platform/text/line_ends.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <strings.h>

namespace report {

namespace {

// 96 pixels per inch over 25.4 mm per inch, about 3.78 pixels per millimetre.
constexpr double kPxPerMm = 96.0 / 25.4;
constexpr double kCellToEm = 1.12;      // a font's cell height over its em height
constexpr long kMaxRowCount = 100000;   // rows a data band without a data set prints at most
constexpr long kMaxColumns = 50;        // columns a data band prints its rows in at most

// Equality of whole strings with case ignored, using the POSIX strncasecmp.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Numbers are written with "." or "," as the decimal separator.
double num(const pugi::xml_node& n, const char* attr, double def) {
    const pugi::xml_attribute a = n.attribute(attr);
    if (!a) return def;
    // A copy, so a ',' can be turned into the '.' that strtod reads: "12,5" reads as 12.5.
    std::string s = a.value();
    std::replace(s.begin(), s.end(), ',', '.');
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // Sizes beyond a few metres of paper are no layout's: they would only run the engine wild.
    if (end == s.c_str() || !std::isfinite(d) || std::fabs(d) > 1e6) return def;
    return d;
}

// Accepts true or false in any case, and 1 or 0; any other text keeps the default.
bool flag(const pugi::xml_node& n, const char* attr, bool def) {
    const pugi::xml_attribute a = n.attribute(attr);
    if (!a) return def;
    const std::string_view v = a.value();
    if (iequals(v, "true") || v == "1") return true;
    if (iequals(v, "false") || v == "0") return false;
    return def;
}

// A missing attribute reads as the empty string.
std::string str(const pugi::xml_node& n, const char* attr) { return n.attribute(attr).value(); }

// The integer holds red in its low byte and blue in its third: 0x0000FF is pure red, as CLRED
// below shows.
Color fromBgr(long v) {
    Color c;
    c.r = (v & 0xFF) / 255.0;
    c.g = ((v >> 8) & 0xFF) / 255.0;
    c.b = ((v >> 16) & 0xFF) / 255.0;
    return c;
}

Color parseColor(std::string_view s, Color def) {
    if (s.empty()) return def;
    static const std::map<std::string, long> named = {
        {"CLBLACK", 0x000000},  {"CLMAROON", 0x000080}, {"CLGREEN", 0x008000}, {"CLOLIVE", 0x008080},
        {"CLNAVY", 0x800000},   {"CLPURPLE", 0x800080}, {"CLTEAL", 0x808000},  {"CLGRAY", 0x808080},
        {"CLSILVER", 0xC0C0C0}, {"CLRED", 0x0000FF},    {"CLLIME", 0x00FF00},  {"CLYELLOW", 0x00FFFF},
        {"CLBLUE", 0xFF0000},   {"CLFUCHSIA", 0xFF00FF}, {"CLAQUA", 0xFFFF00}, {"CLWHITE", 0xFFFFFF},
        {"CLWINDOW", 0xFFFFFF}, {"CLWINDOWTEXT", 0},    {"CLBTNFACE", 0xF0F0F0}};
    // Named colours are matched on the upper-cased text, so the case used in the layout does not
    // matter.
    const std::string u = upper(s);
    if (u == "CLNONE" || u == "CLDEFAULT") return Color::transparent();
    if (auto it = named.find(u); it != named.end()) return fromBgr(it->second);
    long v = 0;
    // A '$' prefix means hex and anything else decimal. Text that strtol cannot read gives 0,
    // which is black.
    if (s[0] == '$') v = std::strtol(std::string(s.substr(1)).c_str(), nullptr, 16);
    else v = std::strtol(std::string(s).c_str(), nullptr, 10);
    if (v == 0x1FFFFFFF || v == 0x20000000) return Color::transparent();
    // Negative values are read only by their low byte, and every index not listed below prints
    // black.
    if (v < 0) {
        // System colours: the usual light window with dark text.
        switch (v & 0xFF) {
            case 5: case 14: return fromBgr(0xFFFFFF);
            case 15: case 4: return fromBgr(0xF0F0F0);
            case 13: return fromBgr(0xD77800);
            case 16: return fromBgr(0x808080);
            default: return fromBgr(0);
        }
    }
    return fromBgr(v);
}

Color color(const pugi::xml_node& n, const char* attr, Color def) { return parseColor(n.attribute(attr).value(), def); }

// Starts from the parent's font. ParentFont keeps that font whole unless a Font.Name is also
// given; otherwise each Font attribute present overrides its part.
FontSpec parseFont(const pugi::xml_node& n, const FontSpec& base) {
    FontSpec f = base;
    if (flag(n, "ParentFont", false) && !n.attribute("Font.Name")) return f;
    if (n.attribute("Font.Name")) f.family = str(n, "Font.Name");
    // A negative height is the em height; a positive one the cell height, which holds the em
    // height and the leading above it (about 1.12 times the em height for the usual faces).
    if (n.attribute("Font.Height")) {
        const double h = num(n, "Font.Height", -13);
        // Font.Height -16 gives a 16 px em; +18 gives 18 / 1.12, about 16.1 px.
        f.sizePx = h < 0 ? -h : h / kCellToEm;
    }
    else if (n.attribute("Font.Size")) f.sizePx = num(n, "Font.Size", 10) * 96.0 / 72.0;
    // A zero or negative size, such as Font.Height 0, falls back to 13 px.
    if (f.sizePx <= 0) f.sizePx = 13;
    if (n.attribute("Font.Style")) {
        const std::string st = str(n, "Font.Style");
        if (!st.empty() && std::isdigit(static_cast<unsigned char>(st[0]))) {
            // A number is read as bit flags, 1 bold, 2 italic, 4 underline and 8 strikeout, so 3
            // is bold italic.
            const int bits = std::atoi(st.c_str());
            f.bold = bits & 1; f.italic = bits & 2; f.underline = bits & 4; f.strikeout = bits & 8;
        } else {
            // Otherwise the style names are found as substrings of a set such as
            // "[fsBold,fsItalic]".
            f.bold = st.find("fsBold") != std::string::npos;
            f.italic = st.find("fsItalic") != std::string::npos;
            f.underline = st.find("fsUnderline") != std::string::npos;
            f.strikeout = st.find("fsStrikeOut") != std::string::npos;
        }
    }
    if (n.attribute("Font.Color")) f.color = parseColor(str(n, "Font.Color"), Color::black());
    // A transparent text colour cannot be drawn, so black is used instead.
    if (f.color.none) f.color = Color::black();
    return f;
}

FrameSpec parseFrame(const pugi::xml_node& n) {
    FrameSpec fr;
    const std::string t = str(n, "Frame.Typ");
    // A numeric Frame.Typ holds bits 1 left, 2 right, 4 top and 8 bottom, so 15 frames all four
    // sides.
    if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
        const int bits = std::atoi(t.c_str());
        fr.left = bits & 1; fr.right = bits & 2; fr.top = bits & 4; fr.bottom = bits & 8;
    } else {
        fr.left = t.find("ftLeft") != std::string::npos;
        fr.right = t.find("ftRight") != std::string::npos;
        fr.top = t.find("ftTop") != std::string::npos;
        fr.bottom = t.find("ftBottom") != std::string::npos;
    }
    fr.width = num(n, "Frame.Width", 1);
    fr.color = color(n, "Frame.Color", Color::black());
    const std::string st = str(n, "Frame.Style");
    // Every dash and dot style draws as dashed, and any other style as solid.
    fr.dashed = st == "fsDash" || st == "fsDot" || st == "fsDashDot" || st == "fsDashDotDot";
    return fr;
}

FillSpec parseFill(const pugi::xml_node& n) {
    FillSpec f;
    const std::string type = str(n, "FillType");
    // A gradient fill ignores the back colour, and an unset style counts as vertical.
    if (type == "ftGradient") {
        f.kind = FillSpec::Kind::Gradient;
        f.start = color(n, "Fill.StartColor", fromBgr(0xFFFFFF));
        f.end = color(n, "Fill.EndColor", fromBgr(0));
        const std::string gs = str(n, "Fill.GradientStyle");
        f.vertical = gs.empty() || gs == "gsVertical";
        return f;
    }
    Color back = color(n, "Fill.BackColor", Color::transparent());
    // Older layouts keep the back colour in Color, which is read when Fill.BackColor is unset or
    // transparent.
    if (back.none) back = color(n, "Color", Color::transparent());
    // A transparent back leaves the fill as it was constructed.
    if (!back.none) {
        f.kind = FillSpec::Kind::Solid;
        f.back = back;
    }
    return f;
}

// Non-hex characters such as line breaks are skipped, and digits pair up across them: "4 1" gives
// one byte. An odd last digit is dropped.
std::vector<unsigned char> hexBytes(std::string_view hex) {
    std::vector<unsigned char> out;
    out.reserve(hex.size() / 2);
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) hi = v;
        else { out.push_back(static_cast<unsigned char>(hi * 16 + v)); hi = -1; }
    }
    return out;
}

// A picture kept inside the layout: the stored property starts with the picture's class name
// (a length byte and the name); a bitmap's file follows its 4-byte length. JPEG and PNG bytes
// are found by their signatures. `problem` names what cannot be printed.
std::vector<unsigned char> embeddedPicture(std::string_view hex, std::string& problem) {
    auto bytes = hexBytes(hex);
    // The older framing: the picture stored as the binary property "Data" (its name, the binary
    // value's type byte and a 4-byte length) around the same content.
    static const unsigned char dataFrame[] = {4, 'D', 'a', 't', 'a', 0x0A};
    // The frame is recognised only when more than its 6 bytes and the 4 length bytes follow; the
    // stored length itself is not read.
    if (bytes.size() > sizeof dataFrame + 4 && std::equal(std::begin(dataFrame), std::end(dataFrame), bytes.begin()))
        bytes.erase(bytes.begin(), bytes.begin() + sizeof dataFrame + 4);
    if (bytes.empty()) return {};
    std::string className;
    // A first byte inside the data is taken as the length of the class name, which is kept only if
    // every character is a letter or a digit.
    if (bytes[0] > 0 && bytes.size() > bytes[0]) {
        className.assign(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
        if (!std::all_of(className.begin(), className.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            className.clear();
    }
    if (className == "TBitmap" && bytes.size() > 1 + 7 + 4 + 2) {
        // For TBitmap the file starts after the length byte, the 7 name bytes and the 4-byte
        // length, at offset 12.
        const size_t at = 1 + className.size() + 4;
        if (bytes[at] == 'B' && bytes[at + 1] == 'M') return {bytes.begin() + static_cast<long>(at), bytes.end()};
    }
    // Bytes that already form a bitmap file are kept whole.
    if (bytes.size() > 2 && bytes[0] == 'B' && bytes[1] == 'M') return bytes;
    static const unsigned char png[] = {0x89, 'P', 'N', 'G'};
    static const unsigned char jpg[] = {0xFF, 0xD8, 0xFF};
    // PNG is searched first and may start at any offset; everything before its signature is
    // dropped.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(png), std::end(png));
    if (at != bytes.end()) return {at, bytes.end()};
    at = std::search(bytes.begin(), bytes.end(), std::begin(jpg), std::end(jpg));
    if (at == bytes.end()) {
        problem = className.empty() ? "a picture of an unknown format" : "a picture of class " + className;
        return {};
    }
    std::vector<unsigned char> out(at, bytes.end());
    while (out.size() > 2 && !(out[out.size() - 2] == 0xFF && out.back() == 0xD9)) out.pop_back();
    return out;
}

// Returns null for empty text or text that fails to parse. A parse error becomes a warning
// prefixed by where, so loading goes on.
std::shared_ptr<Node> parseOptional(std::string text, std::vector<std::string>& warnings, const std::string& where) {
    // An expression attribute may be written bare or within [ ].
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Strips one enclosing pair of brackets after trimming spaces: " [Total] " becomes Total.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty()) return nullptr;
    try {
        return std::shared_ptr<Node>(parseExpression(text));
    } catch (const Error& e) {
        warnings.push_back(where + ": " + e.what());
        return nullptr;
    }
}

// The tags of the bands the engine prints. A page child found neither here nor in elementKinds is
// reported as skipped.
const std::map<std::string, BandKind>& bandKinds() {
    static const std::map<std::string, BandKind> kinds = {
        {"TfrxReportTitle", BandKind::ReportTitle},   {"TfrxReportSummary", BandKind::ReportSummary},
        {"TfrxPageHeader", BandKind::PageHeader},     {"TfrxPageFooter", BandKind::PageFooter},
        {"TfrxMasterData", BandKind::MasterData},     {"TfrxDetailData", BandKind::DetailData},
        {"TfrxSubdetailData", BandKind::SubdetailData}, {"TfrxGroupHeader", BandKind::GroupHeader},
        {"TfrxGroupFooter", BandKind::GroupFooter},   {"TfrxHeader", BandKind::Header},
        {"TfrxFooter", BandKind::Footer},             {"TfrxChild", BandKind::Child},
        {"TfrxOverlay", BandKind::Overlay},           {"TfrxColumnHeader", BandKind::ColumnHeader},
        {"TfrxColumnFooter", BandKind::ColumnFooter}};
    return kinds;
}

// Some tags share a kind: both memo views load as Memo, and both barcode views as Barcode.
const std::map<std::string, ElementKind>& elementKinds() {
    static const std::map<std::string, ElementKind> kinds = {
        {"TfrxMemoView", ElementKind::Memo},         {"TfrxSysMemoView", ElementKind::Memo},
        {"TfrxPictureView", ElementKind::Picture},   {"TfrxLineView", ElementKind::Line},
        {"TfrxShapeView", ElementKind::Shape},       {"TfrxCheckBoxView", ElementKind::CheckBox},
        {"TfrxBarCodeView", ElementKind::Barcode},   {"TfrxBarcode2DView", ElementKind::Barcode},
        {"TfrxRichView", ElementKind::Rich},         {"TfrxChartView", ElementKind::Chart},
        {"TfrxGradientView", ElementKind::Gradient}, {"TfrxSubreport", ElementKind::Subreport}};
    return kinds;
}

// Fills the Layout it was given, which must outlive it, and holds the lists of what cannot be
// printed. Warnings from warn go out at once, while the grouped lists become warnings only at the
// end of load.
class Loader {
public:
    explicit Loader(Layout& layout) : l_(layout) {}

    void load(const pugi::xml_node& root) {
        if (std::string(root.name()) == "inherited")
            throw Error(l_.fileName + " is an inherited layout (its parent: " + str(root, "ParentReport") +
                        "), which is not supported: it holds only what differs from its parent. Save it in the "
                        "designer as a layout of its own");
        if (std::string(root.name()) != "TfrxReport") throw Error(l_.fileName + " is not a report layout");
        noteScript(root);
        for (const auto& item : root.child("Variables").children("item")) {
            const std::string name = str(item, "Name");
            if (name.empty() || name[0] == ' ') continue;   // a category heading
            // Variable values are kept in layout order, with Unix line ends.
            l_.variables.emplace_back(name, text::unixLineEnds(str(item, "Value")));
        }
        // The default FontSpec is the root of the font chain: the page inherits from it, each band
        // from its page, and each object from its band.
        const FontSpec base;
        std::set<std::string> otherPages;
        for (const auto& child : root.children()) {
            const std::string tag = child.name();
            if (tag == "TfrxReportPage") loadPage(child, base);
            else if (tag == "TfrxDialogPage") warn("dialog page \"" + str(child, "Name") + "\" ignored");
            else if (tag == "TfrxDMPPage") otherPages.insert("dot-matrix pages (TfrxDMPPage)");
            else if (tag.size() > 8 && tag.rfind("Tfrx", 0) == 0 && tag.compare(tag.size() - 4, 4, "Page") == 0 &&
                     tag != "TfrxDataPage")
                otherPages.insert("pages of type " + tag);
        }
        // A layout whose report pages are all invisible also ends here, because loadPage adds no
        // invisible page.
        if (l_.pages.empty()) {
            std::string kinds;
            for (const auto& k : otherPages) kinds += (kinds.empty() ? "" : ", ") + k;
            throw Error(l_.fileName + " has no report page" + (kinds.empty() ? "" : "; its " + kinds + " are not printed"));
        }
        // Subreports are linked only once every page is loaded, since a subreport may name a page
        // that comes later.
        linkSubreports();
        for (const auto& [tag, names] : skipped_) warn("objects of type " + tag + " not printed: " + nameList(names));
        for (const auto& [what, names] : unprinted_)
            warn(what.second + " of " + what.first + " not printed (" + nameList(names) + ")");
        if (!events_.empty()) {
            std::string list;
            for (const auto& e : events_) list += (list.empty() ? "" : ", ") + e;
            warn("event handlers not run: " + list);
        }
    }

private:
    Layout& l_;
    std::set<std::string> events_;
    // What the engine does not draw, reported once a layout: by type, and by type and attribute.
    std::map<std::string, std::vector<std::string>> skipped_;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> unprinted_;

    void warn(const std::string& w) { l_.warnings.push_back(w); }

    // Lists at most three names and then a count: five names give "a, b, c and 2 more". An empty
    // name shows as "?".
    static std::string nameList(const std::vector<std::string>& names) {
        std::string list;
        for (size_t i = 0; i < names.size() && i < 3; ++i) list += (i ? ", " : "") + (names[i].empty() ? "?" : names[i]);
        if (names.size() > 3) list += " and " + std::to_string(names.size() - 3) + " more";
        return list;
    }

    void skip(const pugi::xml_node& n) { skipped_[n.name()].push_back(str(n, "Name")); }

    // Page columns: `Columns` of `ColumnWidth` millimetres (the printable width shared out when
    // none), at `ColumnPositions` (millimetres, one a line) or side by side.
    void loadColumns(PageLayout& p, const pugi::xml_node& n) {
        // Columns is clamped to 1..50 before use, and a single column leaves columnLefts empty.
        const long columns = std::clamp(toLong(num(n, "Columns", 1)), 1L, kMaxColumns);
        if (columns < 2) return;
        const double printable = p.paperWidth - p.leftMargin - p.rightMargin;
        double width = num(n, "ColumnWidth", 0) * kPxPerMm;
        // A missing or too-wide column width shares out the printable width: 3 columns on 190 mm
        // of printable width are about 63.3 mm each.
        if (width <= 0 || width > printable) width = printable / static_cast<double>(columns);
        std::vector<double> given;
        std::istringstream lines(text::unixLineEnds(str(n, "ColumnPositions.Text")));
        for (std::string line; std::getline(lines, line);) {
            double mm = 0;
            // Each readable line gives one position, clamped to the printable width. Unreadable
            // lines are skipped, so the positions after them move up.
            if (parseNumber(line, mm)) given.push_back(std::clamp(mm * kPxPerMm, 0.0, printable));
        }
        // The positions given cover the first columns, and the remaining columns are placed at i
        // times the width.
        for (long i = 0; i < columns; ++i)
            p.columnLefts.push_back(static_cast<size_t>(i) < given.size() ? given[static_cast<size_t>(i)]
                                                                          : static_cast<double>(i) * width);
    }

    // Each subreport finds its page, which then prints only there.
    void linkSubreports() {
        for (auto& page : l_.pages)
            for (auto& band : page.bands)
                for (auto& e : band->elements) {
                    if (e.kind != ElementKind::Subreport) continue;
                    for (auto& other : l_.pages)
                        if (other.name == e.subPage && &other != &page) {
                            e.subLayout = &other;
                            other.subreport = true;
                        }
                    if (!e.subLayout) warn("subreport \"" + e.name + "\": no page \"" + e.subPage + "\"");
                }
        // Pages that name each other in a ring (P1 -> P2 -> P1) leave no page to start from.
        if (std::all_of(l_.pages.begin(), l_.pages.end(), [](const PageLayout& p) { return p.subreport; })) {
            std::vector<std::string> names;
            for (const auto& page : l_.pages) names.push_back(page.name);
            warn("nothing to print: every report page is printed only by a subreport (" + nameList(names) +
                 "), so none starts the report");
        }
    }

    // Notes the attributes and the parts of a page, band or object that print nothing here.
    void noteUnprinted(const pugi::xml_node& n) {
        // attributeHandled and childHandled decide what counts as printed.
        const std::string tag = n.name(), name = str(n, "Name");
        for (const auto& a : n.attributes())
            if (!attributeHandled(tag, a.name(), a.value())) unprinted_[{tag, std::string("attribute \"") + a.name() + "\""}].push_back(name);
        for (const auto& c : n.children()) {
            const std::string child = c.name();
            // Text and comment nodes are ignored, and children whose tags start with Tfrx are
            // bands or objects loaded elsewhere.
            if (c.type() != pugi::node_element || child.rfind("Tfrx", 0) == 0 || childHandled(tag, child)) continue;
            unprinted_[{tag, "part \"" + child + "\""}].push_back(name);
        }
    }

    // The older forms of a memo's text, used where the layout has no Text attribute.
    static std::string memoText(const pugi::xml_node& n) {
        // The first attribute present wins even when it is empty, so an empty Text hides the older
        // forms.
        for (const char* attr : {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"})
            if (n.attribute(attr)) return str(n, attr);
        return {};
    }

    void noteScript(const pugi::xml_node& root) {
        std::string script = str(root, "ScriptText.Text");
        std::string compact;
        for (char c : script)
            if (!std::isspace(static_cast<unsigned char>(c))) compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // An empty script or a bare "begin end." counts as no script, with whitespace and case
        // ignored.
        if (!compact.empty() && compact != "beginend." && compact != "begin\nend.")
            warn("layout script ignored (" + std::to_string(script.size()) + " characters)");
    }

    void noteEvents(const pugi::xml_node& n) {
        for (const auto& a : n.attributes()) {
            const std::string_view name = a.name();
            // Attributes named "On" followed by an upper-case letter and holding a value are event
            // handlers; each handler name is listed once.
            if (name.size() > 2 && name.substr(0, 2) == "On" && std::isupper(static_cast<unsigned char>(name[2])) &&
                *a.value())
                events_.insert(a.value());
        }
    }

    void loadPage(const pugi::xml_node& n, const FontSpec& base) {
        if (!flag(n, "Visible", true)) return;   // a page switched off prints nothing
        PageLayout p;
        p.name = str(n, "Name");
        // Paper and margins are read in millimetres and kept in pixels; the defaults are 210 by
        // 297 mm with 10 mm margins.
        p.paperWidth = num(n, "PaperWidth", 210) * kPxPerMm;
        p.paperHeight = num(n, "PaperHeight", 297) * kPxPerMm;
        // Landscape swaps the sides only while the paper is still taller than it is wide.
        if (str(n, "Orientation") == "poLandscape" && p.paperWidth < p.paperHeight) std::swap(p.paperWidth, p.paperHeight);
        p.leftMargin = num(n, "LeftMargin", 10) * kPxPerMm;
        p.rightMargin = num(n, "RightMargin", 10) * kPxPerMm;
        p.topMargin = num(n, "TopMargin", 10) * kPxPerMm;
        p.bottomMargin = num(n, "BottomMargin", 10) * kPxPerMm;
        // A zero, negative or over-5-metre paper size falls back to 210 by 297 mm.
        if (p.paperWidth <= 0 || p.paperWidth > 5000 * kPxPerMm) p.paperWidth = 210 * kPxPerMm;
        if (p.paperHeight <= 0 || p.paperHeight > 5000 * kPxPerMm) p.paperHeight = 297 * kPxPerMm;
        for (double* m : {&p.leftMargin, &p.rightMargin, &p.topMargin, &p.bottomMargin})
            if (*m < 0) *m = 0;
        // Margins that leave no room on the paper are dropped as a pair.
        if (p.leftMargin + p.rightMargin >= p.paperWidth) p.leftMargin = p.rightMargin = 0;
        if (p.topMargin + p.bottomMargin >= p.paperHeight) p.topMargin = p.bottomMargin = 0;
        p.titleBeforeHeader = flag(n, "TitleBeforeHeader", true);
        // Columns are read after the paper size and margins are settled, because the printable
        // width comes from them.
        loadColumns(p, n);
        p.frame = parseFrame(n);
        p.fill = parseFill(n);
        if (n.attribute("BackPicture.PropData") && flag(n, "BackPicturePrintable", true)) {
            std::string problem;
            p.backPicture = embeddedPicture(str(n, "BackPicture.PropData"), problem);
            if (!problem.empty()) warn("page \"" + p.name + "\": background " + problem + " not printed");
        }
        const FontSpec pageFont = parseFont(n, base);
        noteEvents(n);
        noteUnprinted(n);

        Band* loose = nullptr;   // objects placed on the page itself, printed on every page
        for (const auto& child : n.children()) {
            const std::string tag = child.name();
            if (tag.rfind("Tfrx", 0) != 0) continue;
            auto bk = bandKinds().find(tag);
            if (bk == bandKinds().end()) {
                if (elementKinds().count(tag)) {
                    // One band, created for the first loose object, holds every loose object on
                    // the page.
                    if (!loose) {
                        auto b = std::make_unique<Band>();
                        b->kind = BandKind::Overlay;
                        b->name = "(page)";
                        loose = b.get();
                        p.bands.push_back(std::move(b));
                    }
                    loadElement(*loose, child, pageFont);
                } else {
                    skip(child);
                }
                continue;
            }
            p.bands.push_back(loadBand(child, bk->second, pageFont));
        }
        if (loose) {
            // If the page already has an overlay, the loose objects move into it and the empty
            // loose band stays among the bands; otherwise the loose band becomes the overlay.
            if (p.overlay) {
                for (auto& e : loose->elements) p.overlay->elements.push_back(std::move(e));
                loose->elements.clear();
            } else {
                p.overlay = loose;
            }
        }
        // arrangeBands gets the bands in layout order, the loose band among them, together with
        // the layout's warning list.
        arrangeBands(p, l_.warnings);
        // Moving the page keeps Band pointers such as overlay valid, since the bands live on the
        // heap. Pointers to pages are taken only in linkSubreports, after the last page is added.
        l_.pages.push_back(std::move(p));
    }

    std::unique_ptr<Band> loadBand(const pugi::xml_node& n, BandKind kind, const FontSpec& pageFont) {
        auto b = std::make_unique<Band>();
        b->kind = kind;
        b->type = n.name();
        b->name = str(n, "Name");
        // Band positions and sizes are read as they stand, without the millimetre conversion used
        // for pages.
        b->top = num(n, "Top", 0);
        b->height = num(n, "Height", 0);
        b->stretched = flag(n, "Stretched", false);
        b->keepTogether = flag(n, "KeepTogether", false);
        b->startNewPage = flag(n, "StartNewPage", false);
        b->reprintOnNewPage = flag(n, "ReprintOnNewPage", false);
        b->printOnFirstPage = flag(n, "PrintOnFirstPage", true);
        b->printOnLastPage = flag(n, "PrintOnLastPage", true);
        b->keepChild = flag(n, "KeepChild", false);
        b->visible = flag(n, "Visible", true);
        b->printIfDetailEmpty = flag(n, "PrintIfDetailEmpty", false);
        b->allowSplit = flag(n, "AllowSplit", false);
        if (n.attribute("Filter"))
            b->filter = parseOptional(text::unixLineEnds(str(n, "Filter")), l_.warnings, "band \"" + b->name + "\"");
        b->dataSetName = str(n, "DataSetName");
        // atol reads 0 for unreadable text, and negative counts are clamped to 0.
        const long rows = std::atol(str(n, "RowCount").c_str());
        b->rowCount = static_cast<int>(std::clamp(rows, 0L, kMaxRowCount));
        // The warning names the count asked for, before clamping.
        if (rows > kMaxRowCount)
            warn("band \"" + b->name + "\": RowCount " + std::to_string(rows) + " cut to " + std::to_string(kMaxRowCount));
        // Columns below 1 become 1 without a warning; only counts above the limit are reported.
        const long columns = toLong(num(n, "Columns", 1));
        b->columns = static_cast<int>(std::clamp(columns, 1L, kMaxColumns));
        if (columns > kMaxColumns)
            warn("band \"" + b->name + "\": Columns " + std::to_string(columns) + " cut to " + std::to_string(kMaxColumns));
        b->columnWidth = std::max(0.0, num(n, "ColumnWidth", 0));
        b->columnGap = std::max(0.0, num(n, "ColumnGap", 0));
        b->childName = str(n, "Child");
        b->fill = parseFill(n);
        b->frame = parseFrame(n);
        // Only group headers read a Condition.
        if (kind == BandKind::GroupHeader)
            b->condition = parseOptional(text::unixLineEnds(str(n, "Condition")), l_.warnings, "group \"" + b->name + "\"");
        noteEvents(n);
        noteUnprinted(n);
        // The band's font starts from the page's font, and the band's objects start from the
        // band's font.
        const FontSpec font = parseFont(n, pageFont);
        for (const auto& child : n.children()) {
            const std::string tag = child.name();
            if (tag.rfind("Tfrx", 0) != 0) continue;
            if (elementKinds().count(tag)) loadElement(*b, child, font);
            else skip(child);
        }
        return b;
    }

    void loadElement(Band& band, const pugi::xml_node& n, const FontSpec& bandFont) {
        Element e;
        // at() always finds the tag, because both callers load only tags listed in elementKinds.
        e.kind = elementKinds().at(n.name());
        e.type = n.name();
        e.name = str(n, "Name");
        e.left = num(n, "Left", 0);
        e.top = num(n, "Top", 0);
        e.width = num(n, "Width", 0);
        e.height = num(n, "Height", 0);
        e.font = parseFont(n, bandFont);
        e.frame = parseFrame(n);
        e.fill = parseFill(n);
        noteEvents(n);
        noteUnprinted(n);
        const std::string where = "object \"" + e.name + "\"";
        const std::string vis = str(n, "Visible");
        // A Visible value other than true or false is parsed as an expression; VisibleExpression
        // below replaces it when present.
        if (!vis.empty() && !iequals(vis, "true") && !iequals(vis, "false")) e.visibleExpr = parseOptional(vis, l_.warnings, where);
        else e.visible = flag(n, "Visible", true);
        if (n.attribute("VisibleExpression"))
            e.visibleExpr = parseOptional(text::unixLineEnds(str(n, "VisibleExpression")), l_.warnings, where);

        const std::string ds = str(n, "DataSetName"), df = str(n, "DataField");
        // A data field becomes the expression DataSet."Field", used when the object has no text or
        // expression of its own.
        const std::string fieldExpr = (!ds.empty() && !df.empty()) ? ds + ".\"" + df + "\"" : std::string();
        switch (e.kind) {
            case ElementKind::Memo:
            case ElementKind::Rich: {
                const std::string h = str(n, "HAlign"), v = str(n, "VAlign");
                e.hAlign = h == "haRight" ? Element::HAlign::Right : h == "haCenter" ? Element::HAlign::Center
                         : h == "haBlock" ? Element::HAlign::Block : Element::HAlign::Left;
                e.vAlign = v == "vaBottom" ? Element::VAlign::Bottom : v == "vaCenter" ? Element::VAlign::Center
                         : Element::VAlign::Top;
                e.wordWrap = flag(n, "WordWrap", true);
                const std::string sm = str(n, "StretchMode");
                e.stretch = sm == "smActualHeight" || sm == "smActualHeightWithNoShrink" ? Element::Stretch::Actual
                          : sm == "smMaxHeight" ? Element::Stretch::Max : Element::Stretch::None;
                // Objects shift down unless ShiftMode is smDontShift.
                e.shiftDown = str(n, "ShiftMode") != "smDontShift";
                e.gapX = num(n, "GapX", 2);
                e.gapY = num(n, "GapY", 1);
                e.hideZeros = flag(n, "HideZeros", false);
                e.suppressRepeated = flag(n, "SuppressRepeated", false) || str(n, "Duplicates") == "dmHide" ||
                                     str(n, "Duplicates") == "dmClear";
                // Rotation is kept below 360 in magnitude, and a negative angle stays negative.
                e.rotation = static_cast<int>(toLong(num(n, "Rotation", 0)) % 360);
                e.lineSpacing = num(n, "LineSpacing", 2);
                // The display format: attributes of the memo, or in newer layouts the first item
                // of its Formats list (one format for all its expressions).
                pugi::xml_node formatNode = n;
                std::string prefix = "DisplayFormat.";
                std::vector<pugi::xml_node> formats;
                // Only items with at least one attribute count as formats.
                for (const auto& item : n.child("Formats").children("item"))
                    if (item.first_attribute()) formats.push_back(item);
                // The Formats list is used only when the memo has no DisplayFormat.Kind, and its
                // items name their attributes without the prefix.
                if (!n.attribute("DisplayFormat.Kind") && !formats.empty()) {
                    formatNode = formats.front();
                    prefix.clear();
                    if (formats.size() > 1) unprinted_[{e.type, "part \"Formats\" beyond its first format"}].push_back(e.name);
                }
                const auto formatAttr = [&](const char* name) { return str(formatNode, (prefix + name).c_str()); };
                const std::string kind = formatAttr("Kind");
                e.format.kind = kind == "fkNumeric" ? DisplayFormat::Kind::Numeric
                              : kind == "fkDateTime" ? DisplayFormat::Kind::DateTime
                              : kind == "fkBoolean" ? DisplayFormat::Kind::Boolean
                              : kind == "fkText" ? DisplayFormat::Kind::Text : DisplayFormat::Kind::None;
                e.format.format = formatAttr("FormatStr");
                const std::string dsep = formatAttr("DecimalSeparator");
                // Only the first character of each separator is kept.
                if (!dsep.empty()) e.format.decimalSeparator = dsep[0];
                const std::string tsep = formatAttr("ThousandSeparator");
                if (!tsep.empty()) e.format.thousandSeparator = tsep[0];
                std::string text = text::unixLineEnds(memoText(n));
                if (e.kind == ElementKind::Rich) {
                    // The RTF stored by the rich-text control, or kept in a plain PropData.
                    const char* attr = n.attribute("RichEdit.PropData") ? "RichEdit.PropData" : "PropData";
                    const auto bytes = hexBytes(str(n, attr));
                    const std::string all(bytes.begin(), bytes.end());
                    // The RTF starts at the first "{\rtf" in the bytes, and whatever comes before
                    // it is dropped.
                    const auto at = all.find("{\\rtf");
                    if (at != std::string::npos) e.rtf = all.substr(at);
                    const auto endZero = e.rtf.find('\0');
                    // A zero byte ends the RTF.
                    if (endZero != std::string::npos) e.rtf.resize(endZero);
                    if (e.rtf.empty() && !bytes.empty()) warn(where + ": rich text of an unknown form not printed");
                    // Rich objects stop here, so templates, highlights and AutoWidth are never
                    // read for them.
                    break;
                }
                // A memo without text shows its data field: data set Orders and field Total give
                // [Orders."Total"].
                if (text.empty() && !fieldExpr.empty()) text = "[" + fieldExpr + "]";
                std::string delims = str(n, "ExprDelimiters");
                std::string open = "[", close = "]";
                // ExprDelimiters "<,>" sets both delimiters. Text without a comma, or with an
                // empty side, keeps [ and ].
                if (auto comma = delims.find(','); comma != std::string::npos && comma > 0 && comma + 1 < delims.size()) {
                    open = delims.substr(0, comma);
                    close = delims.substr(comma + 1);
                }
                if (n.attribute("Highlight.Condition")) {
                    e.highlightCondition = parseOptional(text::unixLineEnds(str(n, "Highlight.Condition")), l_.warnings, where);
                    // The highlight font starts as the memo's own font and overrides only the
                    // colour and style given.
                    e.highlightFont = e.font;
                    if (n.attribute("Highlight.Font.Color"))
                        e.highlightFont.color = color(n, "Highlight.Font.Color", Color::black());
                    if (n.attribute("Highlight.Font.Style")) {
                        // The highlight style is read only as bit flags, so text that is not a
                        // number reads as 0 and clears every style.
                        const int bits = std::atoi(str(n, "Highlight.Font.Style").c_str());
                        e.highlightFont.bold = bits & 1; e.highlightFont.italic = bits & 2;
                        e.highlightFont.underline = bits & 4; e.highlightFont.strikeout = bits & 8;
                    }
                    const Color back = color(n, "Highlight.Color", Color::transparent());
                    // Without a highlight back colour, the memo keeps its own fill when
                    // highlighted.
                    if (!back.none) { e.highlightFill.kind = FillSpec::Kind::Solid; e.highlightFill.back = back; }
                    else e.highlightFill = e.fill;
                }
                e.autoWidth = flag(n, "AutoWidth", false);
                // With AllowExpressions off, the whole text is one literal part and its brackets
                // print as they are.
                if (!flag(n, "AllowExpressions", true)) e.parts.push_back(TextPart{text, nullptr});
                else e.parts = parseTemplate(text, open, close, &l_.warnings);
                break;
            }
            case ElementKind::Picture: {
                const std::string link = text::unixLineEnds(str(n, "FileLink"));
                // A FileLink containing '[' is a template, other non-empty text is a constant, and
                // otherwise the data field supplies the picture.
                if (link.find('[') != std::string::npos) e.valueTemplate = parseTemplate(link, "[", "]", &l_.warnings);
                else if (!link.empty()) e.constText = link;
                else if (!fieldExpr.empty()) e.valueExpr = parseOptional(fieldExpr, l_.warnings, where);
                if (n.attribute("Picture.PropData")) {
                    std::string problem;
                    // An embedded picture is read as well, whatever the link holds.
                    e.embedded = embeddedPicture(str(n, "Picture.PropData"), problem);
                    if (!problem.empty()) warn(where + ": " + problem + " not printed");
                }
                e.keepAspect = flag(n, "KeepAspectRatio", true);
                e.center = flag(n, "Center", false);
                e.stretched = flag(n, "Stretched", true);
                break;
            }
            case ElementKind::CheckBox:
            case ElementKind::Barcode: {
                const std::string expr = text::unixLineEnds(str(n, "Expression"));
                // Expression comes first; the data field is used only without it.
                if (!expr.empty()) e.valueExpr = parseOptional(expr, l_.warnings, where);
                else if (!fieldExpr.empty()) e.valueExpr = parseOptional(fieldExpr, l_.warnings, where);
                e.constText = str(n, "Text");
                e.checked = flag(n, "Checked", true);
                // Every check style except csCheck draws a cross.
                e.checkCross = str(n, "CheckStyle") != "csCheck";
                e.checkColor = color(n, "CheckColor", Color::black());
                e.barType = str(n, "BarType");
                e.showText = flag(n, "ShowText", true);
                e.rotation = static_cast<int>(toLong(num(n, "Rotation", 0)) % 360);
                break;
            }
            case ElementKind::Shape: {
                const std::string s = str(n, "Shape");
                e.shape = s == "skRoundRectangle" ? Element::Shape::RoundRectangle : s == "skEllipse" ? Element::Shape::Ellipse
                        : s == "skTriangle" ? Element::Shape::Triangle : s == "skDiagonal1" ? Element::Shape::Diagonal1
                        : s == "skDiagonal2" ? Element::Shape::Diagonal2 : Element::Shape::Rectangle;
                break;
            }
            case ElementKind::Line:
                e.diagonal = flag(n, "Diagonal", false);
                break;
            case ElementKind::Gradient: {
                // Gradient objects keep their colours in BeginColor and EndColor, which replace
                // what parseFill read.
                e.fill.kind = FillSpec::Kind::Gradient;
                e.fill.start = color(n, "BeginColor", fromBgr(0xFFFFFF));
                e.fill.end = color(n, "EndColor", fromBgr(0));
                const std::string st = str(n, "Style");
                e.fill.vertical = st.empty() || st == "gsVertical";
                break;
            }
            case ElementKind::Chart: {
                const pugi::xml_node item = n.child("SeriesData").child("item");
                if (!item) {
                    warn(where + ": chart without series data skipped");
                    // The chart is not added to the band at all.
                    return;
                }
                if (n.child("SeriesData").child("item").next_sibling("item")) warn(where + ": only the first chart series is printed");
                e.chartDataSet = str(item, "DataSetName");
                std::string x = text::unixLineEnds(str(item, "XSource")), y = text::unixLineEnds(str(item, "YSource"));
                // Older series name their sources Source1 and Source2.
                if (x.empty()) x = text::unixLineEnds(str(item, "Source1"));
                if (y.empty()) y = text::unixLineEnds(str(item, "Source2"));
                e.chartLabel = parseOptional(x, l_.warnings, where);
                e.chartValue = parseOptional(y, l_.warnings, where);
                e.chartTopN = parseOptional(str(item, "TopN"), l_.warnings, where);
                const std::string so = str(item, "SortOrder");
                // 0 means no sorting, 1 ascending and 2 descending.
                e.chartSort = so == "soAscending" ? 1 : so == "soDescending" ? 2 : 0;
                e.chartOthers = str(item, "TopNCaption");
                break;
            }
            case ElementKind::Subreport:
                e.subPage = str(n, "Page");
                break;
        }
        band.elements.push_back(std::move(e));
    }

};

}  // namespace

// Splits text into literal runs and expressions between open and close. Neighbouring literals
// merge into one part. An expression that fails to parse stays in the text with its delimiters,
// and its error becomes a warning when warnings is given.
std::vector<TextPart> parseTemplate(std::string_view text, std::string_view open, std::string_view close,
                                    std::vector<std::string>* warnings) {
    std::vector<TextPart> parts;
    std::string literal;
    size_t i = 0;
    while (i < text.size()) {
        // A partial delimiter at the end of the text cannot match, so it stays literal.
        if (text.compare(i, open.size(), open) != 0) {
            literal += text[i++];
            continue;
        }
        // Find the matching close, skipping quoted text and nested brackets.
        size_t j = i + open.size();
        int depth = 0;
        char quote = 0;
        bool found = false;
        while (j < text.size()) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
                ++j;
                continue;
            }
            // Quotes inside an expression hide delimiters: in [Name + ']'] the quoted ] does not
            // close it.
            if (c == '\'' || (c == '"')) { quote = c; ++j; continue; }
            // Nesting is counted only for one-character delimiters: [a[1]] closes at its second ].
            if (open.size() == 1 && text.compare(j, open.size(), open) == 0) { ++depth; j += open.size(); continue; }
            if (text.compare(j, close.size(), close) == 0) {
                if (depth == 0) { found = true; break; }
                --depth;
                j += close.size();
                continue;
            }
            ++j;
        }
        // An open delimiter without a match leaves the rest of the text literal.
        if (!found) {
            literal += text.substr(i);
            break;
        }
        const std::string_view source = text.substr(i + open.size(), j - i - open.size());
        try {
            auto node = parseExpression(source);
            // The literal is flushed only after the expression parses, so a failed expression
            // merges into the text around it.
            if (!literal.empty()) parts.push_back(TextPart{std::move(literal), nullptr});
            literal.clear();
            parts.push_back(TextPart{{}, std::shared_ptr<Node>(std::move(node))});
        } catch (const Error& e) {
            if (warnings) warnings->push_back(e.what());
            literal += text.substr(i, j + close.size() - i);
        }
        i = j + close.size();
    }
    if (!literal.empty()) parts.push_back(TextPart{std::move(literal), nullptr});
    return parts;
}

std::unique_ptr<Layout> parseLayout(std::string_view xml, const std::string& fileName) {
    pugi::xml_document doc;
    // encoding_auto lets pugixml detect the encoding from the bytes.
    const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!r) throw Error(fileName + " is not a readable layout: " + r.description());
    auto layout = std::make_unique<Layout>();
    layout->fileName = fileName;
    // Loader throws Error for a layout it cannot use, and the partly filled Layout is then freed
    // with its unique_ptr.
    Loader(*layout).load(doc.document_element());
    return layout;
}

std::unique_ptr<Layout> loadLayout(const std::filesystem::path& file) {
    // Binary mode passes the bytes on unchanged, so pugixml sees the file's own encoding and line
    // ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("Cannot open report layout " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    // The path's text serves as the file name in error messages.
    return parseLayout(ss.str(), file.string());
}

}  // namespace report
