/*
 * Turns a layout element's bar type and data into a zint symbol and draws the symbol's vector
 * rectangles with cairo. barcodeWarning and drawBarcode both call encode(). barcodeWarning runs
 * while the page is prepared and reports what cannot print or prints differently. drawBarcode
 * encodes again when the page is drawn and quietly draws nothing for data that was already
 * reported. EAN data is checked, and any check digit removed, before zint sees it.
 */
#include "platform/report/barcode.h"

#include <zint.h>

#include <algorithm>
#include <numbers>
#include <map>
#include <memory>

namespace report {

namespace {

// Maps the layout's bar type names to zint symbologies; several names share one, so bcCode128A and
// bcCode128C encode alike. An empty name means Code 39; an unknown name gives 0, which callers
// report as unsupported.
int symbologyFor(const std::string& barType) {
    static const std::map<std::string, int> table = {
        {"bcCode128", BARCODE_CODE128},   {"bcCode128A", BARCODE_CODE128}, {"bcCode128B", BARCODE_CODE128B},
        {"bcCode128C", BARCODE_CODE128},  {"bcCodeEAN128", BARCODE_GS1_128}, {"bcCodeEAN13", BARCODE_EANX},
        {"bcCodeEAN8", BARCODE_EANX},     {"bcCodeUPC_A", BARCODE_UPCA},   {"bcCodeUPC_E0", BARCODE_UPCE},
        {"bcCode39", BARCODE_CODE39},     {"bcCode39Extended", BARCODE_EXCODE39}, {"bcCode93", BARCODE_CODE93},
        {"bcCode93Extended", BARCODE_CODE93}, {"bcCode2_5interleaved", BARCODE_C25INTER},
        {"bcCode_2_5_interleaved", BARCODE_C25INTER}, {"bcCodeEAN128A", BARCODE_GS1_128},
        {"bcCodeEAN128B", BARCODE_GS1_128}, {"bcCodeEAN128C", BARCODE_GS1_128},
        {"bcCodeCodabar", BARCODE_CODABAR}, {"bcCodeQR", BARCODE_QRCODE}, {"bcCodeDataMatrix", BARCODE_DATAMATRIX},
        {"bcCodePDF417", BARCODE_PDF417}};
    auto it = table.find(barType.empty() ? "bcCode39" : barType);
    return it == table.end() ? 0 : it->second;
}

// The digits of an EAN without its check digit: `count` digits, or one more whose last is their
// check digit (`problem` says when it is not).
bool eanDigits(std::string& data, size_t count, std::string& problem) {
    // Only ASCII digits pass; anything else fails with no note in `problem`.
    if (!std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (data.size() == count) return true;
    if (data.size() != count + 1) return false;
    int sum = 0;
    // Weights 3,1,3,... run leftwards from the last data digit. For "96385074":
    // 7·3+0+5·3+8+3·3+6+9·3 = 86, and (10 − 6) % 10 = 4 matches the last digit.
    for (size_t i = 0; i < count; ++i) sum += (data[count - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    if ((10 - sum % 10) % 10 != data[count] - '0') {
        problem = " (its check digit is wrong)";
        return false;
    }
    // The check digit is removed, so the encoder gets exactly `count` digits, as it would for data
    // given without one.
    data.resize(count);
    return true;
}

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// The symbol of the data, encoded; null with `error` set when it cannot be.
std::unique_ptr<zint_symbol, SymbolDeleter> encode(const Element& e, const std::string& data, std::string& error) {
    const int symbology = symbologyFor(e.barType);
    if (!symbology) {
        error = "bar type " + e.barType + " is not supported";
        return nullptr;
    }
    // `given` may be shortened by eanDigits; `data` is kept as written for the messages.
    std::string given = data;
    if (symbology == BARCODE_EANX) {
        // The encoder picks the symbol by the data's length (an add-on of 2 or 5 digits, EAN-8,
        // EAN-13): the type the layout names takes its own count of digits only.
        const bool ean8 = e.barType == "bcCodeEAN8";
        const size_t digits = ean8 ? 7 : 12;
        // On failure `error` holds only the check-digit note, or nothing, and ends up appended to
        // the full message.
        if (!eanDigits(given, digits, error)) {
            error = "cannot encode \"" + data + "\": " + (ean8 ? "EAN-8" : "EAN-13") + " takes " + std::to_string(digits) +
                    " digits, or " + std::to_string(digits + 1) + " with the check digit" + error;
            return nullptr;
        }
    }
    // The unique_ptr owns the symbol at once, so every return below frees it through
    // ZBarcode_Delete.
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    s->symbology = symbology;
    s->input_mode = UNICODE_MODE;
    // zint's own human-readable line is off; drawBarcode prints the symbol's text itself in the
    // element's font.
    s->show_hrt = 0;
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(given.data()), static_cast<int>(given.size()));
    // Codes below ZINT_ERROR are warnings, and the symbol is still used.
    if (rc >= ZINT_ERROR) {
        error = std::string("cannot encode \"") + data + "\": " + s->errtxt;
        return nullptr;
    }
    return s;
}

}  // namespace

std::string barcodeWarning(const Element& e, const std::string& data) {
    // Empty data prints nothing, so the only thing to report is an unsupported type.
    if (data.empty()) return symbologyFor(e.barType) ? std::string() : "bar type " + e.barType + " is not supported";
    std::string error;
    const auto s = encode(e, data, error);
    if (!s) return error + "; no bars printed";
    // The encoder pads an odd number of digits with a leading 0: the bars say more than was given.
    if (s->symbology == BARCODE_C25INTER && data.size() % 2 == 1)
        return "\"" + data + "\" has an odd number of digits; printed as \"0" + data + "\"";
    return {};
}

std::string drawBarcode(cairo_t* cr, TextEngine& text, const Element& e, const std::string& data, double x, double y,
                        double w, double h) {
    if (data.empty()) return {};
    std::string error;
    auto s = encode(e, data, error);
    if (!s) return {};   // named when the page was prepared
    const int symbology = s->symbology;
    // The vector is asked for without rotation; the element's rotation is applied through cairo
    // below.
    int rc = ZBarcode_Buffer_Vector(s.get(), 0);
    if (rc >= ZINT_ERROR || !s->vector) return std::string("cannot draw \"") + data + "\": " + s->errtxt;

    const bool matrix = symbology == BARCODE_QRCODE || symbology == BARCODE_DATAMATRIX || symbology == BARCODE_PDF417;
    const std::string caption = reinterpret_cast<const char*>(s->text);
    const bool withText = e.showText && !matrix && !caption.empty();
    FontSpec font = e.font;
    const double textH = withText ? font.sizePx * 1.25 : 0;
    // For 90 the origin moves to the box's bottom-left and the axes turn counter-clockwise; for
    // 270 it moves to the top-right and they turn clockwise. Width and height swap, so the code
    // below draws from (0,0) in the turned frame.
    const bool turned = e.rotation == 90 || e.rotation == 270;
    cairo_save(cr);
    if (turned) {
        if (e.rotation == 90) { cairo_translate(cr, x, y + h); cairo_rotate(cr, -std::numbers::pi / 2); }
        else { cairo_translate(cr, x + w, y); cairo_rotate(cr, std::numbers::pi / 2); }
        std::swap(w, h);
        x = 0;
        y = 0;
    }
    const double vw = s->vector->width, vh = s->vector->height;
    // Linear symbols stretch to fill the box: a symbol 100 units wide in a 200 px box gives sx =
    // 2. The bars get the height left above the caption, at least 1 px.
    double sx = w / vw, sy = std::max(1.0, h - textH) / vh, ox = x, oy = y;
    if (matrix) {
        // Matrix symbols keep square modules and are centred: a 25×25 symbol in a 100×60 box
        // scales by min(4, 2.4) = 2.4, is 60 px wide and starts 20 px in from the left.
        sx = sy = std::min(w / vw, h / vh);
        ox = x + (w - vw * sx) / 2;
        oy = y + (h - vh * sy) / 2;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next) {
        // Only rectangles of colour -1 or 7 are drawn; all of them go into one path that is filled
        // black once.
        if (r->colour != -1 && r->colour != 7) continue;
        cairo_rectangle(cr, ox + r->x * sx, oy + r->y * sy, r->width * sx, r->height * sy);
    }
    cairo_fill(cr);
    // The caption takes the strip of height textH at the bottom of the box (after rotation, the
    // turned box).
    if (withText) text.drawSimple(cr, caption, font, x, y + h - textH, w, 1);
    cairo_restore(cr);
    return {};
}

}  // namespace report
