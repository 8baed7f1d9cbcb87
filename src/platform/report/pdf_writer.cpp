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
#include <optional>
#include <random>
#include <sstream>

namespace report {

namespace {

constexpr double kPointsPerUnit = 72.0 / 96.0;
// Pictures are decoded at no more pixels than this over an inch of the size they print: enough
// for print and for a PDF viewer's zoom, and a picture of 7000 x 7000 pixels in a box of 5 cm
// holds 600 x 600.
constexpr double kPictureDotsPerInch = 300;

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
    PageDrawer(cairo_t* cr, const std::function<void(const std::string&)>& warn, PictureMemory& memory)
        : cr_(cr), warn_(warn), memory_(memory) {}

    void draw(const PreparedPage& page) {
        ++page_;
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
    PictureMemory& memory_;
    size_t page_ = 0;   // the page being drawn, from 1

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

    // A picture the page draws: where its bytes come from, and how it is named in warnings.
    struct Source {
        std::string key, what;
        std::function<std::vector<unsigned char>()> bytes;
    };
    struct Decoded {
        SurfacePtr surface;
        size_t bytes = 0;
        size_t lastPage = 0;
    };
    std::map<std::string, std::optional<PictureSize>> sizes_;   // none: it cannot be read (warned)
    std::map<std::string, Decoded> decoded_;
    size_t held_ = 0;   // the bytes of decoded_

    Source source(const PlacedItem& it, const Element& e) {
        if (!it.text.empty())   // a file the engine found in the picture folders
            return {it.text, "picture \"" + e.name + "\"", [file = it.text] { return readPictureFile(file); }};
        return {"\x01" + std::to_string(reinterpret_cast<uintptr_t>(&e)), "picture \"" + e.name + "\"",
                [stored = &e.embedded] { return *stored; }};
    }

    const PictureSize* sizeOf(const Source& src) {
        auto found = sizes_.find(src.key);
        if (found == sizes_.end()) {
            std::optional<PictureSize> size;
            try {
                const auto data = src.bytes();
                if (!data.empty()) size = pictureSize(data);
            } catch (const Error& ex) {
                warn_(src.what + ": " + ex.what());
            }
            found = sizes_.emplace(src.key, size).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    // The region of the picture decoded once for this export (or again after it made room for
    // others); null (and a warning) when it cannot be. The decoded pictures together stay within
    // the memory the print has left: those of earlier pages make room, and where the pictures of
    // one page alone need more, the export ends (report::LimitError).
    cairo_surface_t* decoded(const Source& src, const PictureSize& size, const PictureRegion& region) {
        const std::string key = src.key + "|" + std::to_string(region.x) + "," + std::to_string(region.y) + "," +
                                std::to_string(region.width) + "," + std::to_string(region.height) + "," +
                                std::to_string(region.outWidth) + "," + std::to_string(region.outHeight);
        auto found = decoded_.find(key);
        if (found != decoded_.end()) {
            found->second.lastPage = page_;
            return found->second.surface.get();
        }
        SurfacePtr s;
        std::vector<unsigned char> data;
        try {
            data = src.bytes();
        } catch (const Error& ex) {
            warn_(src.what + ": " + ex.what());
        }
        if (!data.empty()) {
            const size_t need = static_cast<size_t>(region.outWidth) * static_cast<size_t>(region.outHeight) * 4 +
                                (size.jpeg ? data.size() : 0);
            makeRoom(need);
            try {
                s = decodePicture(data, region, memory_.limit - held_ - need);
            } catch (const Error& ex) {
                warn_(src.what + ": " + ex.what());
            }
        }
        Decoded d;
        if (s) {
            // Decoded again after it made room, a picture is still embedded once.
            auto id = std::make_unique<std::string>(key);
            auto* raw = id.get();
            if (cairo_surface_set_mime_data(s.get(), CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(raw->data()),
                                            raw->size(), [](void* p) { delete static_cast<std::string*>(p); },
                                            raw) == CAIRO_STATUS_SUCCESS)
                id.release();
            d.bytes = decodedBytes(s.get());
            held_ += d.bytes;
            memory_.peak = std::max(memory_.peak, held_);
        }
        d.surface = std::move(s);
        d.lastPage = page_;
        return decoded_.emplace(key, std::move(d)).first->second.surface.get();
    }

    // Frees the pictures drawn on earlier pages only (their pages are written), least recently
    // drawn first, until `bytes` more fit.
    void makeRoom(size_t bytes) {
        while (held_ + bytes > memory_.limit) {
            auto oldest = decoded_.end();
            for (auto it = decoded_.begin(); it != decoded_.end(); ++it)
                if (it->second.lastPage < page_ && it->second.surface &&
                    (oldest == decoded_.end() || it->second.lastPage < oldest->second.lastPage))
                    oldest = it;
            if (oldest == decoded_.end())
                throw LimitError(memory_.tooLarge + " (the pictures of page " + std::to_string(page_) + ")");
            held_ -= oldest->second.bytes;
            decoded_.erase(oldest);
        }
    }

    // Decoded no larger than it prints: at most kPictureDotsPerInch over the size it is drawn at
    // (in screen units, 96 an inch), never beyond its own pixels.
    static int printedPixels(double units) {
        return static_cast<int>(std::clamp(std::ceil(units * kPictureDotsPerInch / 96.0), 1.0, 1e9));
    }

    // The picture of `src`, w x h pixels, scaled by (sx, sy) with its corner at (ox, oy), clipped
    // to the rectangle (cx, cy, cw, ch).
    void paintPicture(const Source& src, const PictureSize& size, double ox, double oy, double sx, double sy, double cx,
                      double cy, double cw, double ch) {
        if (sx <= 0 || sy <= 0 || cw <= 0 || ch <= 0) return;
        // The part of the picture inside the clip, in its pixels (not a pixel more for rounding).
        constexpr double kHair = 1e-6;
        const double x0 = std::max(0.0, std::floor((cx - ox) / sx + kHair)), y0 = std::max(0.0, std::floor((cy - oy) / sy + kHair));
        const double x1 = std::min<double>(size.width, std::ceil((cx + cw - ox) / sx - kHair));
        const double y1 = std::min<double>(size.height, std::ceil((cy + ch - oy) / sy - kHair));
        if (x1 <= x0 || y1 <= y0) return;
        PictureRegion region{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
        if (size.jpeg) region = {0, 0, size.width, size.height};   // embedded whole, as it is
        region.outWidth = std::min(region.width, printedPixels(region.width * sx));
        region.outHeight = std::min(region.height, printedPixels(region.height * sy));
        cairo_surface_t* s = decoded(src, size, region);
        if (!s) return;
        cairo_save(cr_);
        cairo_rectangle(cr_, cx, cy, cw, ch);
        cairo_clip(cr_);
        cairo_translate(cr_, ox, oy);
        cairo_scale(cr_, sx, sy);
        cairo_translate(cr_, region.x, region.y);
        cairo_scale(cr_, region.width / static_cast<double>(cairo_image_surface_get_width(s)),
                    region.height / static_cast<double>(cairo_image_surface_get_height(s)));
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }

    void drawBackground(const PreparedPage& page) {
        const PageLayout& p = *page.source;
        const Source src{"\x02" + std::to_string(reinterpret_cast<uintptr_t>(&p)), "background of page \"" + p.name + "\"",
                         [stored = &p.backPicture] { return *stored; }};
        const PictureSize* size = sizeOf(src);
        if (!size) return;
        paintPicture(src, *size, 0, 0, page.width / size->width, page.height / size->height, 0, 0, page.width, page.height);
    }

    void drawPicture(const PlacedItem& it, const Element& e) {
        fillRect(cr_, e.fill, it.x, it.y, it.w, it.h);
        const Source src = source(it, e);
        if (const PictureSize* size = sizeOf(src)) {
            const double iw = size->width, ih = size->height;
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
            paintPicture(src, *size, ox, oy, sx, sy, it.x, it.y, it.w, it.h);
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
                const PdfOptions& options, const std::function<void(const std::string&)>& warn, PictureMemory& pictures) {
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
        PageDrawer drawer(cr.get(), warn, pictures);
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
              const std::function<void(const std::string&)>& warn, PictureMemory& pictures) {
    if (pages.empty()) throw Error("No prepared pages to export");
    // Written beside the target and renamed at the end, so a failed export leaves no half file.
    std::random_device rd;
    const std::filesystem::path tmp = file.string() + ".part" + std::to_string(rd());
    try {
        writePages(pages, file, tmp, options, warn, pictures);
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
