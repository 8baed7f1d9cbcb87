#pragma once
// Prepared pages: every object placed where it prints, with its values evaluated.

#include "platform/report/layout.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace report {

// Written where TotalPages# stands until the number of pages is known.
inline constexpr const char* kTotalPagesMark = "\x01TotalPages\x01";

struct PlacedItem {
    const Element* element = nullptr;   // null: the fill and frame of a band
    const Band* band = nullptr;
    double x = 0, y = 0, w = 0, h = 0;  // screen units from the paper's corner
    std::string text;                   // memo and rich text, barcode data, picture file
    size_t textFrom = 0;                // a memo split over pages: where the part still to place starts
    bool checked = false;
    bool hasTotalPages = false;
    bool highlighted = false;
    std::vector<std::pair<std::string, double>> bars;   // chart
};

struct PreparedPage {
    double width = 0, height = 0;
    int totalPages = 1;    // pages of the prepare run this page belongs to
    std::shared_ptr<const Layout> layout;   // keeps the objects the items point to
    const PageLayout* source = nullptr;     // the layout page printed (its frame and background)
    std::vector<PlacedItem> items;
};

}  // namespace report
