#pragma once
// Barcodes drawn as vector bars through zint.

#include "platform/report/layout.h"
#include "platform/report/text_engine.h"

#include <cairo.h>
#include <string>

namespace report {

// What a print says of the data as the object's barcode: why it cannot be drawn (no bars are
// printed then), or how it is printed other than given (an interleaved 2 of 5 value of an odd
// number of digits gets a leading 0); empty when it prints as given (or is empty).
std::string barcodeWarning(const Element& e, const std::string& data);
// Draws the barcode of the given data into the rectangle. Data barcodeWarning refuses draws
// nothing; an error text is returned only for what that does not foresee.
std::string drawBarcode(cairo_t* cr, TextEngine& text, const Element& e, const std::string& data, double x, double y,
                        double w, double h);

}  // namespace report
