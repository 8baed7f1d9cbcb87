// Converts a numbered list of N items (the argument) through every conversion of a save and an
// e-mail, with callgrind collecting only while the conversions run, so that the work they take
// can be counted in instructions (no clock involved). Exits 1 when a result is wrong.
#include "platform/text/convert.h"

#include <valgrind/callgrind.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 0;
    std::string html = "<ol>";
    for (int i = 1; i <= items; ++i) html += "<li>item " + std::to_string(i) + "</li>";
    html += "</ol>";

    CALLGRIND_TOGGLE_COLLECT;
    const std::string rtf = text::htmlToRtf(html);
    const std::string back = text::rtfToHtml(rtf);
    const std::string clean = text::cleanHtml(html);
    const std::string plain = text::htmlToPlainText(html);
    const std::string fromRtf = text::rtfToPlainText(rtf);
    CALLGRIND_TOGGLE_COLLECT;

    const std::string last = std::to_string(items) + ". item " + std::to_string(items);
    const auto endsWith = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    const bool ok = endsWith(plain, last) && endsWith(fromRtf, last) &&
                    back.find(">item " + std::to_string(items) + "<") != std::string::npos &&
                    clean.find("item " + std::to_string(items) + "</li>") != std::string::npos;
    return ok ? 0 : 1;
}
