#pragma once
// Barcodes drawn as vector bars through zint.

#include "platform/report/layout.h"
#include "platform/report/text_engine.h"

#include <cairo.h>
#include <string>

namespace report {

// Why the data cannot be drawn as the object's barcode; empty when it can (or is empty).
std::string barcodeError(const Element& e, const std::string& data);
// Draws the barcode of the given data into the rectangle; returns an error text when the
// bar type is unknown or the data cannot be encoded (nothing is drawn then).
std::string drawBarcode(cairo_t* cr, TextEngine& text, const Element& e, const std::string& data, double x, double y,
                        double w, double h);

}  // namespace report
