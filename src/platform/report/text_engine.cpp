#include "platform/report/text_engine.h"

#include "platform/text/utf8.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>
#include <strings.h>

namespace report {

std::string fontFamilyFor(const std::string& family) {
    // Installed by the set-up (fonts-wqy-microhei); text in these scripts falls back to it too.
    static constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";
    static const std::map<std::string, std::string> table = {
        {"ARIAL", "Liberation Sans"},           {"ARIAL NARROW", "Liberation Sans Narrow"},
        {"HELVETICA", "Liberation Sans"},       {"TAHOMA", "DejaVu Sans"},
        {"VERDANA", "DejaVu Sans"},             {"MS SANS SERIF", "DejaVu Sans"},
        {"MICROSOFT SANS SERIF", "DejaVu Sans"}, {"SEGOE UI", "DejaVu Sans"},
        {"CALIBRI", "Liberation Sans"},         {"TIMES NEW ROMAN", "Liberation Serif"},
        {"TIMES", "Liberation Serif"},          {"COURIER NEW", "Liberation Mono"},
        {"COURIER", "Liberation Mono"},         {"CONSOLAS", "DejaVu Sans Mono"},
        {"LUCIDA CONSOLE", "DejaVu Sans Mono"}, {"ARIAL UNICODE MS", "Liberation Sans"},
        // Chinese, Japanese and Korean faces: one installed font covers all three scripts.
        {"SIMSUN", kCjkFamily},                 {"NSIMSUN", kCjkFamily},
        {"SIMHEI", kCjkFamily},                 {"KAITI", kCjkFamily},
        {"FANGSONG", kCjkFamily},               {"MICROSOFT YAHEI", kCjkFamily},
        {"MICROSOFT YAHEI UI", kCjkFamily},     {"MINGLIU", kCjkFamily},
        {"PMINGLIU", kCjkFamily},               {"MICROSOFT JHENGHEI", kCjkFamily},
        {"MS GOTHIC", kCjkFamily},              {"MS PGOTHIC", kCjkFamily},
        {"MS UI GOTHIC", kCjkFamily},           {"MS MINCHO", kCjkFamily},
        {"MS PMINCHO", kCjkFamily},             {"MEIRYO", kCjkFamily},
        {"YU GOTHIC", kCjkFamily},              {"MALGUN GOTHIC", kCjkFamily},
        {"GULIM", kCjkFamily},                  {"DOTUM", kCjkFamily},
        {"BATANG", kCjkFamily},                 {"GUNGSUH", kCjkFamily},
        {"宋体", kCjkFamily},                   {"黑体", kCjkFamily},
        {"微软雅黑", kCjkFamily},               {"ＭＳ ゴシック", kCjkFamily},
        {"ＭＳ 明朝", kCjkFamily},              {"맑은 고딕", kCjkFamily},
        {"굴림", kCjkFamily}};
    // "@Face" is the face's vertical variant (for text set in columns): the face itself here.
    const std::string face = !family.empty() && family[0] == '@' ? family.substr(1) : family;
    std::string u = face;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = table.find(u);
    return it == table.end() ? (face.empty() ? "Liberation Sans" : face) : it->second;
}

namespace {

void plainMetrics(PangoContext* ctx) {
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
    // Glyphs placed at their exact advances: rounded to whole units they add up to a few per
    // cent over a line, and a title that fits would wrap.
    pango_context_set_round_glyph_positions(ctx, FALSE);
}

std::string validUtf8(std::string_view s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return std::string(s);
    gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

// A piece of a long text ends at a character's first byte.
size_t pieceEnd(std::string_view text, size_t from, size_t bytes) {
    if (bytes >= text.size() - from) return text.size();
    return std::max(from + 1, text::utf8::charStart(text, from + bytes));
}

constexpr size_t kMaxPieceBytes = 1 << 20;

// How wide a line of text may run in a box of the given width (along the text): its inner width,
// or up to the tolerance over the box's width, into the gaps and over the box edge.
double lineRoom(const Element& e, double width) {
    return std::max(width - 2 * e.gapX, width * (1 + kLabelTolerance));
}

// A turned box (text running up or down) holds its text along its height.
bool sideways(const Element& e) { return e.rotation == 90 || e.rotation == 270; }

}  // namespace

void makeValidUtf8(std::string& text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) text = validUtf8(text);
}

TextEngine::TextEngine() {
    measureContext_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    plainMetrics(measureContext_);
    measureLayout_ = pango_layout_new(measureContext_);
}

TextEngine::~TextEngine() {
    if (drawLayout_) g_object_unref(drawLayout_);
    if (measureLayout_) g_object_unref(measureLayout_);
    if (measureContext_) g_object_unref(measureContext_);
    for (auto& [k, f] : fonts_) pango_font_description_free(f);
}

PangoFontDescription* TextEngine::font(const FontSpec& f) {
    const std::string key = f.family + "|" + std::to_string(f.sizePx) + (f.bold ? "b" : "") + (f.italic ? "i" : "");
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, fontFamilyFor(f.family).c_str());
    pango_font_description_set_absolute_size(d, f.sizePx * PANGO_SCALE);
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    fonts_[key] = d;
    return d;
}

void TextEngine::setUp(PangoLayout* layout, const Element& e, std::string_view text, double width, bool wrap) {
    pango_layout_set_font_description(layout, font(e.font));
    PangoAttrList* attrs = pango_attr_list_new();
    if (e.font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (e.font.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    // A word broken at the box edge gets no hyphen that is not in the text.
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    const bool wrapped = e.wordWrap && wrap;
    if (wrapped) {
        pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width - 2 * e.gapX) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_alignment(layout, e.hAlign == Element::HAlign::Right    ? PANGO_ALIGN_RIGHT
                                           : e.hAlign == Element::HAlign::Center ? PANGO_ALIGN_CENTER
                                                                                 : PANGO_ALIGN_LEFT);
        pango_layout_set_justify(layout, e.hAlign == Element::HAlign::Block);
    } else {
        pango_layout_set_width(layout, -1);
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_set_justify(layout, FALSE);
    }
    pango_layout_set_spacing(layout, static_cast<int>(e.lineSpacing * PANGO_SCALE));
    const std::string valid = validUtf8(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    if (wrapped) {
        // Wrapped at spaces, a word wider than the line stands alone on a line that long: within
        // the tolerance it keeps its line, beyond it the line breaks inside the word.
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        if (logical.width / static_cast<double>(PANGO_SCALE) > lineRoom(e, width) + 0.01)
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
}

double TextEngine::measureWidth(const Element& e, std::string_view text) {
    if (text.empty()) return 0;
    setUp(measureLayout_, e, text.substr(0, pieceEnd(text, 0, kTextPieceBytes)), 0, false);
    PangoRectangle logical;
    pango_layout_get_extents(measureLayout_, nullptr, &logical);
    return logical.width / static_cast<double>(PANGO_SCALE) + 2 * e.gapX;
}

// A long text is laid out a piece of a few lines at a time. Lines are filled one after another,
// so every line of a piece but its last one (which may go on in the next piece) is a line of the
// whole text; the next piece starts where that last line starts.
template <class F>
void TextEngine::walkLines(const Element& e, std::string_view text, double width, F&& line) {
    const double inner = std::max(1.0, width - 2 * e.gapX);
    const size_t perLine = static_cast<size_t>(std::clamp(inner / std::max(1.0, 0.4 * e.font.sizePx), 8.0, 4096.0));
    const size_t usual = text.size() <= kTextPieceBytes ? text.size() : std::max<size_t>(256, 8 * perLine);
    size_t from = 0, piece = usual;
    double offset = 0;
    while (from < text.size()) {
        const size_t end = pieceEnd(text, from, piece);
        setUp(measureLayout_, e, text.substr(from, end - from), width);
        const bool last = end == text.size();
        PangoLayoutIter* it = pango_layout_get_iter(measureLayout_);
        std::vector<TextLine> lines;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            TextLine l;
            l.start = from + static_cast<size_t>(pango_layout_iter_get_line_readonly(it)->start_index);
            l.top = offset + logical.y / static_cast<double>(PANGO_SCALE);
            l.bottom = offset + (logical.y + logical.height) / static_cast<double>(PANGO_SCALE);
            l.baseline = offset + pango_layout_iter_get_baseline(it) / static_cast<double>(PANGO_SCALE);
            lines.push_back(l);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        if (!last && lines.size() < 2) {   // one line longer than the piece: take a longer piece
            if (piece < kMaxPieceBytes) {
                piece *= 2;
                continue;
            }
            lines.push_back(TextLine{end, lines.back().bottom, lines.back().bottom, lines.back().bottom});
        }
        const size_t keep = last ? lines.size() : lines.size() - 1;
        for (size_t i = 0; i < keep; ++i)
            if (!line(lines[i])) return;
        if (last) return;
        offset = lines.back().top;
        from = lines.back().start;
        piece = usual;
    }
}

double TextEngine::measureHeight(const Element& e, std::string_view text, double width, double atMost) {
    if (text.empty()) return 0;
    if (e.rotation == 90 || e.rotation == 270) {
        setUp(measureLayout_, e, text.substr(0, pieceEnd(text, 0, kTextPieceBytes)), e.height);
        PangoRectangle logical;
        pango_layout_get_extents(measureLayout_, nullptr, &logical);
        return logical.width / static_cast<double>(PANGO_SCALE) + 2 * e.gapY;
    }
    double bottom = 0;
    walkLines(e, text, width, [&](const TextLine& l) {
        bottom = l.bottom;
        return bottom <= atMost;
    });
    return bottom + 2 * e.gapY;
}

size_t TextEngine::fittingLength(const Element& e, std::string_view text, double width, double height, bool whole) {
    size_t fit = text.size();
    walkLines(e, text, width, [&](const TextLine& l) {
        // A line is kept when its baseline lies in the box; its descent may overshoot.
        if ((whole ? l.bottom : l.baseline) + e.gapY > height + 0.01) {
            fit = l.start;
            return false;
        }
        return true;
    });
    return fit;
}

LabelFit TextEngine::labelFit(const Element& e, std::string_view text, double w, double h, double* width) {
    if (sideways(e)) std::swap(w, h);
    return fitAlong(e, text, w, h, width);
}

LabelFit TextEngine::fitAlong(const Element& e, std::string_view text, double w, double h, double* width) {
    if (text.empty() || text.size() > kTextPieceBytes || text.find('\n') != std::string_view::npos) return LabelFit::NotALabel;
    if (e.rotation != 0 && !sideways(e)) return LabelFit::NotALabel;
    setUp(measureLayout_, e, text, 0, false);
    PangoRectangle logical;
    pango_layout_get_extents(measureLayout_, nullptr, &logical);
    const double lw = logical.width / static_cast<double>(PANGO_SCALE);
    const double lh = logical.height / static_cast<double>(PANGO_SCALE);
    if (width) *width = lw;
    // Room for a second line (a box within the tolerance of two lines holds two): the box is no
    // label, its text wraps as a paragraph would.
    if ((h - 2 * e.gapY) * (1 + kLabelTolerance) >= 2 * lh + e.lineSpacing - 0.01) return LabelFit::NotALabel;
    if (lw <= lineRoom(e, w) + 0.01) return LabelFit::Fits;
    return LabelFit::Clipped;
}

bool TextEngine::brokenWordCut(const Element& e, std::string_view text, double w, double h) {
    if (text.empty() || text.size() > kTextPieceBytes || !e.wordWrap) return false;
    if (sideways(e)) std::swap(w, h);
    else if (e.rotation != 0) return false;
    setUp(measureLayout_, e, text, w);
    PangoRectangle logical;
    pango_layout_get_extents(measureLayout_, nullptr, &logical);
    if (pango_layout_get_wrap(measureLayout_) != PANGO_WRAP_WORD_CHAR) {
        // Wrapped at spaces, a word is still broken where the script allows breaks between its
        // characters (Chinese, Japanese): a line that starts inside a word wider than the line.
        std::vector<size_t> inside;
        for (GSList* l = pango_layout_get_lines_readonly(measureLayout_); l; l = l->next) {
            const auto start = static_cast<size_t>(static_cast<PangoLayoutLine*>(l->data)->start_index);
            if (start > 0 && start < text.size() && text[start - 1] != ' ' && text[start - 1] != '\n') inside.push_back(start);
        }
        const bool broken = std::any_of(inside.begin(), inside.end(), [&](size_t at) {
            const size_t before = text.find_last_of(" \n", at - 1);
            const size_t begin = before == std::string_view::npos ? 0 : before + 1;
            const size_t end = std::min(text.find_first_of(" \n", at), text.size());
            const std::string_view word = text.substr(begin, end - begin);
            return measureWidth(e, word) - 2 * e.gapX > lineRoom(e, w) + 0.01;
        });
        if (!broken) return false;   // every word keeps its line
        setUp(measureLayout_, e, text, w);
        pango_layout_get_extents(measureLayout_, nullptr, &logical);
    }
    // As drawn: a box within the tolerance of the text's lines holds them.
    const double slack = std::max(0.5, kLabelTolerance * (h - 2 * e.gapY));
    if (logical.height / static_cast<double>(PANGO_SCALE) + 2 * e.gapY <= h + slack) return false;
    return fittingLength(e, text, w, h) < text.size();
}

bool TextEngine::unwrappedCut(const Element& e, std::string_view text, double w, double h) {
    if (text.empty() || text.size() > kTextPieceBytes || e.wordWrap) return false;
    if (sideways(e)) std::swap(w, h);
    else if (e.rotation != 0) return false;
    setUp(measureLayout_, e, text, w, false);
    PangoRectangle logical;
    pango_layout_get_extents(measureLayout_, nullptr, &logical);
    // As drawn: set at the left gap (or ending at the right one), or centred over the whole box,
    // and clipped at the box's sides.
    const double room = e.hAlign == Element::HAlign::Center ? w : w - e.gapX;
    return logical.width / static_cast<double>(PANGO_SCALE) > room + 0.5;
}

PangoLayout* TextEngine::layoutFor(cairo_t* cr) {
    if (cr != drawCr_ || !drawLayout_) {
        if (drawLayout_) g_object_unref(drawLayout_);
        PangoContext* ctx = pango_cairo_create_context(cr);
        plainMetrics(ctx);
        drawLayout_ = pango_layout_new(ctx);
        g_object_unref(ctx);
        drawCr_ = cr;
    }
    return drawLayout_;
}

void TextEngine::draw(cairo_t* cr, const Element& e, const std::string& text, double x, double y, double w, double h) {
    if (text.empty()) return;
    PangoLayout* layout = layoutFor(cr);
    cairo_save(cr);
    const bool isSideways = sideways(e);
    if (isSideways) {
        // Text running upwards (90) or downwards (270): draw into the turned rectangle.
        if (e.rotation == 90) {
            cairo_translate(cr, x, y + h);
            cairo_rotate(cr, -std::numbers::pi / 2);
        } else {
            cairo_translate(cr, x + w, y);
            cairo_rotate(cr, std::numbers::pi / 2);
        }
        std::swap(w, h);
        x = 0;
        y = 0;
    }
    std::string shown;
    if (text.size() > kTextPieceBytes) {
        // Of a long text only the lines that may show are laid out.
        shown = validUtf8(std::string_view(text).substr(0, std::min(text.size(), fittingLength(e, text, w, h) + 1)));
    } else {
        shown = validUtf8(text);
    }
    setUp(layout, e, shown, w);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double lh = logical.height / static_cast<double>(PANGO_SCALE);
    double lw = logical.width / static_cast<double>(PANGO_SCALE);
    const double inner = w - 2 * e.gapX;
    // Only a text that does not stand whole on one line within the box may be a label to keep on its line.
    if (lw > inner + 0.01 || pango_layout_get_line_count(layout) > 1) {
        double labelWidth = 0;
        const LabelFit label = fitAlong(e, shown, w, h, &labelWidth);
        if (label != LabelFit::NotALabel && labelWidth > inner + 0.01) {
            drawLabel(cr, layout, e, shown, x, y, w, h, label == LabelFit::Clipped);
            cairo_restore(cr);
            return;
        }
    }
    // A box within the tolerance of the text's lines holds them.
    const double slack = std::max(0.5, kLabelTolerance * (h - 2 * e.gapY));
    if (!isSideways && e.vAlign == Element::VAlign::Top && lh + 2 * e.gapY > h + slack) {
        // Text taller than its box shows the lines whose baselines lie in it.
        const size_t fit = fittingLength(e, shown, w, h);
        if (fit > 0 && fit < shown.size()) {
            shown.resize(fit);
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
            setUp(layout, e, shown, w);
            pango_layout_get_extents(layout, nullptr, &logical);
            lh = logical.height / static_cast<double>(PANGO_SCALE);
            lw = logical.width / static_cast<double>(PANGO_SCALE);
        }
    }
    double x0 = x + e.gapX;
    if (!e.wordWrap) {
        if (e.hAlign == Element::HAlign::Right) x0 = x + w - e.gapX - lw;
        else if (e.hAlign == Element::HAlign::Center) x0 = x + (w - lw) / 2;
    }
    double y0 = y + e.gapY;
    if (e.vAlign == Element::VAlign::Bottom) y0 = y + h - e.gapY - lh;
    else if (e.vAlign == Element::VAlign::Center) y0 = y + (h - lh) / 2;
    // The descent of a last line kept by its baseline may reach a little below the box, and the
    // capitals of a first line set at the bottom a little above it, turned on its side or not.
    const double overshoot = y0 + lh - (y + h), overtop = y - y0;
    const double below = e.vAlign == Element::VAlign::Top && overshoot > 0 && overshoot < 0.4 * e.font.sizePx ? overshoot : 0;
    const double above = e.vAlign == Element::VAlign::Bottom && overtop > 0 && overtop < 0.4 * e.font.sizePx ? overtop : 0;
    const bool fits = y0 >= y - above - slack && y0 + lh <= y + h + below + slack && (e.wordWrap || lw <= inner + 0.5);
    if (!fits) {
        // A word kept whole on its line within the tolerance may run over the box's sides.
        const double over = e.wordWrap ? std::max(0.0, lw - inner) : 0;
        cairo_rectangle(cr, x - over, y - above, w + 2 * over, h + above + below);
        cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, e.font.color.r, e.font.color.g, e.font.color.b);
    cairo_move_to(cr, x0, y0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

// A label wider than its box's inner width: on one line, using the gaps first; beyond the
// tolerance it is cut at the box edge.
void TextEngine::drawLabel(cairo_t* cr, PangoLayout* layout, const Element& e, const std::string& text, double x, double y,
                           double w, double h, bool clip) {
    setUp(layout, e, text, w, false);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double lw = logical.width / static_cast<double>(PANGO_SCALE);
    const double lh = logical.height / static_cast<double>(PANGO_SCALE);
    double x0;
    if (e.hAlign == Element::HAlign::Center) x0 = x + (w - lw) / 2;
    else if (e.hAlign == Element::HAlign::Right) x0 = lw <= w - e.gapX ? x + w - e.gapX - lw : lw <= w ? x : x + w - lw;
    else x0 = lw <= w - e.gapX ? x + e.gapX : lw <= w ? x + w - lw : x;
    double y0 = y + e.gapY;
    if (e.vAlign == Element::VAlign::Bottom) y0 = y + h - e.gapY - lh;
    else if (e.vAlign == Element::VAlign::Center) y0 = y + (h - lh) / 2;
    if (clip) {
        cairo_rectangle(cr, x, std::min(y, y0), w, std::max(h, y0 + lh - y));
        cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, e.font.color.r, e.font.color.g, e.font.color.b);
    cairo_move_to(cr, x0, y0);
    pango_cairo_show_layout(cr, layout);
}

double TextEngine::simpleWidth(const std::string& text, const FontSpec& f) {
    if (text.empty()) return 0;
    pango_layout_set_font_description(measureLayout_, font(f));
    pango_layout_set_attributes(measureLayout_, nullptr);
    pango_layout_set_width(measureLayout_, -1);
    pango_layout_set_spacing(measureLayout_, 0);
    const std::string valid = validUtf8(text);
    pango_layout_set_text(measureLayout_, valid.data(), static_cast<int>(valid.size()));
    PangoRectangle logical;
    pango_layout_get_extents(measureLayout_, nullptr, &logical);
    return logical.width / static_cast<double>(PANGO_SCALE);
}

void TextEngine::drawSimple(cairo_t* cr, const std::string& text, const FontSpec& f, double x, double y, double w,
                            int align) {
    if (text.empty()) return;
    PangoLayout* layout = layoutFor(cr);
    pango_layout_set_font_description(layout, font(f));
    pango_layout_set_attributes(layout, nullptr);
    pango_layout_set_width(layout, -1);
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
    pango_layout_set_justify(layout, FALSE);
    pango_layout_set_spacing(layout, 0);
    const std::string valid = validUtf8(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double lw = logical.width / static_cast<double>(PANGO_SCALE);
    double x0 = x;
    if (align == 1) x0 = x + (w - lw) / 2;
    else if (align == 2) x0 = x + w - lw;
    cairo_set_source_rgb(cr, f.color.r, f.color.g, f.color.b);
    cairo_move_to(cr, x0, y);
    pango_cairo_show_layout(cr, layout);
}

}  // namespace report
