#include "platform/text/list_numbering.h"

#include <algorithm>

namespace text {

ListNumbering::Item ListNumbering::next(const Paragraph& p) {
    if (p.list == ListKind::None) {
        inList_ = false;
        return {};
    }
    const auto level = static_cast<std::size_t>(std::clamp(p.listLevel, 0, maxListLevel));
    Item item;
    if (!inList_ || (kinds_[level] != ListKind::None && kinds_[level] != p.list)) {
        item.startsList = true;
        inList_ = true;
        counters_.fill(0);
        kinds_.fill(ListKind::None);
    }
    kinds_[level] = p.list;
    std::fill(counters_.begin() + static_cast<std::ptrdiff_t>(level) + 1, counters_.end(), 0);
    item.number = ++counters_[level];
    return item;
}

std::string listMarker(ListKind kind, int number) {
    if (kind == ListKind::Numbered) return std::to_string(number) + ".";
    return "\xE2\x80\xA2";  // a bullet
}

}  // namespace text
