#pragma once
// Text measuring and drawing with pango, shared by the page engine (heights of stretching
// memos) and the PDF writer, so that both see the same lines.

#include "platform/report/layout.h"

#include <cairo.h>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace report {

// The installed family that stands for a family a layout names (Arial, Tahoma ...).
std::string fontFamilyFor(const std::string& layoutFamily);

// Replaces what is not UTF-8 in the text, so that byte offsets of measured lines hold for it.
void makeValidUtf8(std::string& text);

// Texts longer than this are laid out a few lines at a time (pango's cost grows with the square
// of a paragraph's length), so that a memo of megabytes costs time in proportion to its length
// and no more memory than a few lines.
inline constexpr size_t kTextPieceBytes = 8 * 1024;

// A label a little wider than its box (by at most this share of the box's width) still prints
// whole on its line: fonts measure a little differently from those the layout was made with.
// The same share holds along a turned box, for a word a little wider than the line of a box of
// several lines (it keeps its line), and for a box a little short of n lines (it holds n).
inline constexpr double kLabelTolerance = 0.04;

// How a text of one line sits in a box that has room for one line only (a label), turned or not.
enum class LabelFit {
    NotALabel,   // more lines, or a box with room for more
    Fits,        // within the box, or within the tolerance
    Clipped      // wider than the tolerance: drawn to the box edge and cut there
};

// One line of a text in a memo: where it starts (a byte offset) and its top, bottom and
// baseline from the top of the text.
struct TextLine {
    size_t start = 0;
    double top = 0, bottom = 0, baseline = 0;
};

class TextEngine {
public:
    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // Width the text needs on unbroken lines, gaps included (of its first piece for a long text).
    double measureWidth(const Element& e, std::string_view text);
    // Height the text needs in a memo of the given width, gaps included; measuring may stop once
    // it passes `atMost` (a part to be split over pages again needs no more).
    double measureHeight(const Element& e, std::string_view text, double width,
                         double atMost = std::numeric_limits<double>::infinity());
    // Byte offset of the first line that does not fit in the given height (the text's size
    // when all fit, 0 when not even the first line does). A line fits when its baseline lies
    // in the height, or, with `whole`, all of it (a band split over pages).
    size_t fittingLength(const Element& e, std::string_view text, double width, double height, bool whole = false);
    // Whether the text is a label of the box and how it fits (`width`: the text's width). The box
    // is given as it stands on the page; a turned one (Rotation 90 or 270) is measured along its
    // height.
    LabelFit labelFit(const Element& e, std::string_view text, double w, double h, double* width = nullptr);
    // Whether a text in a box of several lines loses characters because one of its words is wider
    // than the line beyond the tolerance: broken inside, it needs more lines than the box holds.
    // A run of Chinese or Japanese without spaces is such a word, broken between its characters.
    bool brokenWordCut(const Element& e, std::string_view text, double w, double h);
    // Whether a text that does not wrap, in a box of several lines, has a line that runs past the
    // box's side, where it is cut.
    bool unwrappedCut(const Element& e, std::string_view text, double w, double h);
    // Draws the text inside the rectangle with the memo's alignment, clipped to it. A label stays
    // on its line (see LabelFit).
    void draw(cairo_t* cr, const Element& e, const std::string& text, double x, double y, double w, double h);
    // Width of plain text in a font, as drawSimple draws it.
    double simpleWidth(const std::string& text, const FontSpec& font);
    // Plain text at a point, for barcode captions and chart labels.
    void drawSimple(cairo_t* cr, const std::string& text, const FontSpec& font, double x, double y, double w,
                    int align /*0 left 1 center 2 right*/);

private:
    PangoContext* measureContext_ = nullptr;
    PangoLayout* measureLayout_ = nullptr;
    cairo_t* drawCr_ = nullptr;
    PangoLayout* drawLayout_ = nullptr;
    std::map<std::string, PangoFontDescription*> fonts_;

    PangoFontDescription* font(const FontSpec& f);
    // Sets the text in the memo's font and wrapping for a box of the given width (along the text);
    // with `wrap` false the text stays on unbroken lines. Words wrap at spaces; a word wider than
    // the line stays whole on its line when it is within the tolerance (the line runs into the
    // gap and over the box edge), else the line breaks inside it.
    void setUp(PangoLayout* layout, const Element& e, std::string_view text, double width, bool wrap = true);
    // Calls `line` for each line of the text in a memo of the given width, first to last, until
    // it answers false.
    template <class F>
    void walkLines(const Element& e, std::string_view text, double width, F&& line);
    PangoLayout* layoutFor(cairo_t* cr);
    // labelFit for a box measured along its text (`w`) and across it (`h`).
    LabelFit fitAlong(const Element& e, std::string_view text, double w, double h, double* width);
    void drawLabel(cairo_t* cr, PangoLayout* layout, const Element& e, const std::string& text, double x, double y,
                   double w, double h, bool clip);
};

}  // namespace report
