#include "platform/report/pdf_writer.h"

#include "platform/report/barcode.h"
#include "platform/report/error.h"
#include "platform/report/pictures.h"
#include "platform/report/text_engine.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace report {

namespace {

constexpr double kPointsPerUnit = 72.0 / 96.0;

struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void fillRect(cairo_t* cr, const FillSpec& f, double x, double y, double w, double h) {
    if (f.kind == FillSpec::Kind::None || w <= 0 || h <= 0) return;
    if (f.kind == FillSpec::Kind::Solid) {
        if (f.back.none) return;
        setColor(cr, f.back);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        return;
    }
    cairo_pattern_t* p = f.vertical ? cairo_pattern_create_linear(x, y, x, y + h) : cairo_pattern_create_linear(x, y, x + w, y);
    cairo_pattern_add_color_stop_rgb(p, 0, f.start.r, f.start.g, f.start.b);
    cairo_pattern_add_color_stop_rgb(p, 1, f.end.r, f.end.g, f.end.b);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void strokeStyle(cairo_t* cr, const FrameSpec& fr) {
    setColor(cr, fr.color);
    cairo_set_line_width(cr, fr.width > 0 ? fr.width : 1);
    if (fr.dashed) {
        const double dash[] = {fr.width * 4, fr.width * 2};
        cairo_set_dash(cr, dash, 2, 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

void drawFrame(cairo_t* cr, const FrameSpec& fr, double x, double y, double w, double h) {
    if (!fr.any() || fr.color.none) return;
    strokeStyle(cr, fr);
    if (fr.top) { cairo_move_to(cr, x, y); cairo_line_to(cr, x + w, y); }
    if (fr.bottom) { cairo_move_to(cr, x, y + h); cairo_line_to(cr, x + w, y + h); }
    if (fr.left) { cairo_move_to(cr, x, y); cairo_line_to(cr, x, y + h); }
    if (fr.right) { cairo_move_to(cr, x + w, y); cairo_line_to(cr, x + w, y + h); }
    cairo_stroke(cr);
}

class PageDrawer {
public:
    PageDrawer(cairo_t* cr, const std::function<void(const std::string&)>& warn) : cr_(cr), warn_(warn) {}

    void draw(const PreparedPage& page) {
        if (page.source) {
            fillRect(cr_, page.source->fill, 0, 0, page.width, page.height);
            if (!page.source->backPicture.empty()) drawBackground(page);
        }
        for (const auto& it : page.items) {
            if (!it.element) {
                fillRect(cr_, it.band->fill, it.x, it.y, it.w, it.h);
                drawFrame(cr_, it.band->frame, it.x, it.y, it.w, it.h);
                continue;
            }
            const Element& e = *it.element;
            switch (e.kind) {
                case ElementKind::Memo:
                case ElementKind::Rich: {
                    if (it.highlighted) {
                        Element look = e;
                        look.font = e.highlightFont;
                        look.fill = e.highlightFill;
                        look.highlightCondition.reset();
                        PlacedItem plain = it;
                        plain.highlighted = false;
                        plain.element = &look;
                        drawMemo(page, plain, look);
                    } else {
                        drawMemo(page, it, e);
                    }
                    break;
                }
                case ElementKind::Line: {
                    FrameSpec fr = e.frame;
                    strokeStyle(cr_, fr);
                    cairo_move_to(cr_, it.x, it.y);
                    cairo_line_to(cr_, it.x + it.w, it.y + it.h);
                    cairo_stroke(cr_);
                    break;
                }
                case ElementKind::Shape: drawShape(it, e); break;
                case ElementKind::Gradient:
                    fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
                    drawFrame(cr_, e.frame, it.x, it.y, it.w, it.h);
                    break;
                case ElementKind::CheckBox: drawCheck(it, e); break;
                case ElementKind::Picture: drawPicture(it, e); break;
                case ElementKind::Barcode: {
                    fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
                    const std::string err = drawBarcode(cr_, text_, e, it.text, it.x, it.y, it.w, it.h);
                    if (!err.empty()) warn_("barcode \"" + e.name + "\": " + err);
                    drawFrame(cr_, e.frame, it.x, it.y, it.w, it.h);
                    break;
                }
                case ElementKind::Chart: drawChart(it, e); break;
                case ElementKind::Subreport: break;   // its page's bands are placed by the engine
            }
        }
        if (const PageLayout* p = page.source; p && p->frame.any())
            drawFrame(cr_, p->frame, p->leftMargin, p->topMargin, p->paperWidth - p->leftMargin - p->rightMargin,
                      p->paperHeight - p->topMargin - p->bottomMargin);
    }

private:
    cairo_t* cr_;
    const std::function<void(const std::string&)>& warn_;
    TextEngine text_;
    std::map<std::string, SurfacePtr> pictures_;

    void drawMemo(const PreparedPage& page, const PlacedItem& it, const Element& e) {
        fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
        if (it.hasTotalPages) {
            std::string t = it.text;
            const std::string mark = kTotalPagesMark, total = std::to_string(page.totalPages);
            for (size_t p = t.find(mark); p != std::string::npos; p = t.find(mark, p + total.size()))
                t.replace(p, mark.size(), total);
            text_.draw(cr_, e, t, it.x, it.y, it.w, it.h);
        } else {
            text_.draw(cr_, e, it.text, it.x, it.y, it.w, it.h);
        }
        drawFrame(cr_, e.frame, it.x, it.y, it.w, it.h);
    }

    void drawShape(const PlacedItem& it, const Element& e) {
        const double x = it.x, y = it.y, w = it.w, h = it.h;
        cairo_new_path(cr_);
        switch (e.shape) {
            case Element::Shape::Rectangle: cairo_rectangle(cr_, x, y, w, h); break;
            case Element::Shape::RoundRectangle: {
                const double r = std::min({w, h}) / 8;
                cairo_new_sub_path(cr_);
                cairo_arc(cr_, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
                cairo_arc(cr_, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
                cairo_arc(cr_, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
                cairo_arc(cr_, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
                cairo_close_path(cr_);
                break;
            }
            case Element::Shape::Ellipse:
                if (w > 0 && h > 0) {
                    cairo_save(cr_);
                    cairo_translate(cr_, x + w / 2, y + h / 2);
                    cairo_scale(cr_, w / 2, h / 2);
                    cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
                    cairo_restore(cr_);
                }
                break;
            case Element::Shape::Triangle:
                cairo_move_to(cr_, x + w / 2, y);
                cairo_line_to(cr_, x + w, y + h);
                cairo_line_to(cr_, x, y + h);
                cairo_close_path(cr_);
                break;
            case Element::Shape::Diagonal1:
                cairo_move_to(cr_, x, y + h);
                cairo_line_to(cr_, x + w, y);
                break;
            case Element::Shape::Diagonal2:
                cairo_move_to(cr_, x, y);
                cairo_line_to(cr_, x + w, y + h);
                break;
        }
        if (e.fill.kind == FillSpec::Kind::Solid && !e.fill.back.none) {
            setColor(cr_, e.fill.back);
            cairo_fill_preserve(cr_);
        }
        strokeStyle(cr_, e.frame);
        cairo_stroke(cr_);
    }

    void drawCheck(const PlacedItem& it, const Element& e) {
        fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
        FrameSpec box = e.frame;
        if (!box.any()) box.left = box.right = box.top = box.bottom = true;
        drawFrame(cr_, box, it.x, it.y, it.w, it.h);
        if (!it.checked) return;
        const double m = std::min(it.w, it.h) * 0.2;
        setColor(cr_, e.checkColor);
        cairo_set_dash(cr_, nullptr, 0, 0);
        cairo_set_line_width(cr_, std::max(1.0, std::min(it.w, it.h) / 8));
        if (e.checkCross) {
            cairo_move_to(cr_, it.x + m, it.y + m);
            cairo_line_to(cr_, it.x + it.w - m, it.y + it.h - m);
            cairo_move_to(cr_, it.x + it.w - m, it.y + m);
            cairo_line_to(cr_, it.x + m, it.y + it.h - m);
        } else {
            cairo_move_to(cr_, it.x + m, it.y + it.h / 2);
            cairo_line_to(cr_, it.x + it.w * 0.42, it.y + it.h - m);
            cairo_line_to(cr_, it.x + it.w - m, it.y + m);
        }
        cairo_stroke(cr_);
    }

    // A picture decoded once per file or stored picture; null (and a warning) when it cannot be.
    cairo_surface_t* cached(const std::string& key, const std::string& what, const std::function<std::vector<unsigned char>()>& bytes) {
        auto found = pictures_.find(key);
        if (found != pictures_.end()) return found->second.get();
        SurfacePtr s;
        try {
            const auto data = bytes();
            if (!data.empty()) s = decodePicture(data);
        } catch (const Error& ex) {
            warn_(what + ": " + ex.what());
        }
        cairo_surface_t* raw = s.get();
        pictures_[key] = std::move(s);
        return raw;
    }

    cairo_surface_t* picture(const PlacedItem& it, const Element& e) {
        if (!it.text.empty())   // a file the engine found in the picture folders
            return cached(it.text, "picture \"" + e.name + "\"", [&] { return readPictureFile(it.text); });
        return cached("\x01" + std::to_string(reinterpret_cast<uintptr_t>(&e)), "picture \"" + e.name + "\"",
                      [&] { return e.embedded; });
    }

    void drawBackground(const PreparedPage& page) {
        const PageLayout& p = *page.source;
        cairo_surface_t* s = cached("\x02" + std::to_string(reinterpret_cast<uintptr_t>(&p)), "background of page \"" + p.name + "\"",
                                    [&] { return p.backPicture; });
        if (!s) return;
        const double iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
        cairo_save(cr_);
        cairo_scale(cr_, page.width / iw, page.height / ih);
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }

    void drawPicture(const PlacedItem& it, const Element& e) {
        fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
        cairo_surface_t* s = picture(it, e);
        if (s) {
            const double iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
            double sx = 1, sy = 1;
            if (e.stretched) {
                sx = it.w / iw;
                sy = it.h / ih;
                if (e.keepAspect) sx = sy = std::min(sx, sy);
            }
            double ox = it.x, oy = it.y;
            if (e.center) {
                ox += (it.w - iw * sx) / 2;
                oy += (it.h - ih * sy) / 2;
            }
            cairo_save(cr_);
            cairo_rectangle(cr_, it.x, it.y, it.w, it.h);
            cairo_clip(cr_);
            cairo_translate(cr_, ox, oy);
            cairo_scale(cr_, sx, sy);
            cairo_set_source_surface(cr_, s, 0, 0);
            cairo_paint(cr_);
            cairo_restore(cr_);
        }
        drawFrame(cr_, e.frame, it.x, it.y, it.w, it.h);
    }

    // One bar series: bars from a zero line, labels below, values above. Labels or values wider
    // than a bar's slot are turned to run upwards, so that neighbours never overlap.
    void drawChart(const PlacedItem& it, const Element& e) {
        fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
        drawFrame(cr_, e.frame, it.x, it.y, it.w, it.h);
        if (it.bars.empty()) return;
        FontSpec small = e.font;
        small.sizePx = std::min(small.sizePx, 11.0);
        const double pad = 6, lineH = small.sizePx * 1.4;
        const double slot = (it.w - 2 * pad) / static_cast<double>(it.bars.size());
        std::vector<std::string> values;
        double labelW = 0, valueW = 0;
        for (const auto& [label, v] : it.bars) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.15g", std::round(v * 100) / 100);
            values.emplace_back(buf);
            labelW = std::max(labelW, text_.simpleWidth(label, small));
            valueW = std::max(valueW, text_.simpleWidth(values.back(), small));
        }
        const bool turnLabels = labelW > slot - 2, turnValues = valueW > slot - 2;
        const double labelH = turnLabels ? std::min(labelW + 4, it.h * 0.3) : lineH;
        const double valueH = turnValues ? std::min(valueW + 4, it.h * 0.25) : lineH;
        const double left = it.x + pad, right = it.x + it.w - pad;
        const double top = it.y + pad + valueH, bottom = it.y + it.h - pad - labelH;
        if (right <= left || bottom <= top) return;
        double maxV = 0, minV = 0;
        for (const auto& [label, v] : it.bars) { maxV = std::max(maxV, v); minV = std::min(minV, v); }
        const double span = (maxV - minV) > 0 ? maxV - minV : 1;
        const double zeroY = bottom - (0 - minV) / span * (bottom - top);
        const double barW = slot * 0.7;
        cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
        cairo_set_line_width(cr_, 0.5);
        cairo_move_to(cr_, left, zeroY);
        cairo_line_to(cr_, right, zeroY);
        cairo_stroke(cr_);
        // Text running upwards from (x, y): its line centred on x.
        const auto upwards = [&](const std::string& t, double x, double y) {
            cairo_save(cr_);
            cairo_translate(cr_, x - lineH / 2, y);
            cairo_rotate(cr_, -std::numbers::pi / 2);
            text_.drawSimple(cr_, t, small, 0, 0, 0, 0);
            cairo_restore(cr_);
        };
        for (size_t i = 0; i < it.bars.size(); ++i) {
            const auto& [label, v] = it.bars[i];
            const double sx = left + slot * static_cast<double>(i), cx = sx + slot / 2;
            const double bx = sx + (slot - barW) / 2;
            const double by = bottom - (v - minV) / span * (bottom - top);
            cairo_set_source_rgb(cr_, 0.27, 0.45, 0.77);
            cairo_rectangle(cr_, bx, std::min(by, zeroY), barW, std::fabs(zeroY - by));
            cairo_fill(cr_);
            const double above = std::min(by, zeroY);
            if (turnValues) upwards(values[i], cx, above - 2);
            else text_.drawSimple(cr_, values[i], small, sx, above - lineH, slot, 1);
            cairo_save(cr_);
            cairo_rectangle(cr_, sx, bottom, slot, labelH + pad);
            cairo_clip(cr_);
            if (turnLabels) upwards(label, cx, bottom + 2 + std::min(text_.simpleWidth(label, small), labelH - 2));
            else text_.drawSimple(cr_, label, small, sx, bottom + 2, slot, 1);
            cairo_restore(cr_);
        }
    }
};

cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::ofstream*>(closure);
    out->write(reinterpret_cast<const char*>(data), length);
    return out->good() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Draws the pages into `tmp`; throws on any failure (the caller removes the file).
void writePages(const std::vector<PreparedPage>& pages, const std::filesystem::path& file, const std::filesystem::path& tmp,
                const PdfOptions& options, const std::function<void(const std::string&)>& warn) {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("Cannot write " + file.string());
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(&writeToStream, &out, pages[0].width * kPointsPerUnit,
                                                           pages[0].height * kPointsPerUnit));
    if (!options.author.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, options.author.c_str());
    if (!options.subject.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_SUBJECT, options.subject.c_str());
    if (!options.title.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, options.title.c_str());
    if (!options.creator.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, options.creator.c_str());
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    {
        PageDrawer drawer(cr.get(), warn);
        for (const auto& page : pages) {
            cairo_pdf_surface_set_size(surface.get(), page.width * kPointsPerUnit, page.height * kPointsPerUnit);
            cairo_save(cr.get());
            cairo_scale(cr.get(), kPointsPerUnit, kPointsPerUnit);
            drawer.draw(page);
            cairo_restore(cr.get());
            cairo_show_page(cr.get());
        }
    }
    cr.reset();
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    surface.reset();
    out.close();
    if (status != CAIRO_STATUS_SUCCESS || !out) {
        throw Error("Cannot write " + file.string() + ": " + cairo_status_to_string(status));
    }
}

}  // namespace

void writePdf(const std::vector<PreparedPage>& pages, const std::filesystem::path& file, const PdfOptions& options,
              const std::function<void(const std::string&)>& warn) {
    if (pages.empty()) throw Error("No prepared pages to export");
    // Written beside the target and renamed at the end, so a failed export leaves no half file.
    std::random_device rd;
    const std::filesystem::path tmp = file.string() + ".part" + std::to_string(rd());
    try {
        writePages(pages, file, tmp, options, warn);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        try {
            throw;
        } catch (const Error&) {
            throw;
        } catch (const std::exception& ex) {
            throw Error("Cannot write " + file.string() + ": " + ex.what());
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        throw Error("Cannot write " + file.string());
    }
}

}  // namespace report
