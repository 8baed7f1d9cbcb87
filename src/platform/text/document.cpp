#include "platform/text/document.h"

namespace text {

bool Paragraph::empty() const {
    for (const auto& r : runs)
        if (!r.text.empty()) return false;
    return true;
}

void append(Paragraph& p, std::string_view text, const Style& style) {
    if (text.empty()) return;
    if (!p.runs.empty() && p.runs.back().style == style)
        p.runs.back().text += text;
    else
        p.runs.push_back(Run{std::string(text), style});
}

}  // namespace text
