#pragma once
// The plain side of the report benchmarks: an A4 PDF drawn with cairo and one pango layout,
// texts placed in the report engine's units (pixels at 96 per inch, inside a 10 mm margin), and
// the stopwatch and money text both benchmarks use.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchpdf {

inline double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// "#,##0.00": 1234.5 is "1,234.50".
inline std::string money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf, out;
    const auto dot = s.find('.');
    for (size_t i = 0; i < dot; ++i) {
        if (i > 0 && (dot - i) % 3 == 0) out += ',';
        out += s[i];
    }
    return out + s.substr(dot);
}

class DirectPdf {
public:
    static constexpr double kScale = 72.0 / 96.0, kPageW = 210 / 25.4 * 96, kPageH = 297 / 25.4 * 96,
                            kMargin = 10 / 25.4 * 96;

    explicit DirectPdf(const std::filesystem::path& file)
        : surface_(cairo_pdf_surface_create(file.c_str(), kPageW * kScale, kPageH * kScale)),
          cr_(cairo_create(surface_)) {
        cairo_scale(cr_, kScale, kScale);
        layout_ = pango_cairo_create_layout(cr_);
    }
    ~DirectPdf() {
        for (auto* f : fonts_) pango_font_description_free(f);
        g_object_unref(layout_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    DirectPdf(const DirectPdf&) = delete;
    DirectPdf& operator=(const DirectPdf&) = delete;

    // A font of `px` pixels, kept until the document ends.
    PangoFontDescription* font(const char* name, int px) {
        PangoFontDescription* f = pango_font_description_from_string(name);
        pango_font_description_set_absolute_size(f, px * PANGO_SCALE);
        fonts_.push_back(f);
        return f;
    }
    // The text in a box `w` wide at (x, y) inside the margin, left- or right-aligned.
    void text(const std::string& s, PangoFontDescription* f, double x, double y, double w, bool right) {
        pango_layout_set_font_description(layout_, f);
        pango_layout_set_width(layout_, static_cast<int>((w - 4) * PANGO_SCALE));
        pango_layout_set_alignment(layout_, right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        pango_layout_set_text(layout_, s.data(), static_cast<int>(s.size()));
        cairo_move_to(cr_, kMargin + x + 2, kMargin + y + 1);
        pango_cairo_show_layout(cr_, layout_);
    }
    void showPage() { cairo_show_page(cr_); }
    cairo_t* context() { return cr_; }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    PangoLayout* layout_ = nullptr;
    std::vector<PangoFontDescription*> fonts_;
};

}  // namespace benchpdf
