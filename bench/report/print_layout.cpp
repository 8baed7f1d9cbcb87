// Prints a layout file to PDF with no data sets bound, for checks over many layouts:
//
//   print_layout LAYOUT.fr3 OUT.pdf      warnings on stderr, one a line
//   print_layout --labels LAYOUT.fr3     each memo of fixed text on one line in a box with room for
//                                         one line (turned or not): name, "fits", "tolerance" or
//                                         "clipped", and its text's width over its box's length
#include "platform/report/layout.h"
#include "platform/report/report.h"
#include "platform/report/text_engine.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int labels(const char* file) {
    const auto layout = report::loadLayout(file);
    report::TextEngine text;
    for (const auto& page : layout->pages)
        for (const auto& band : page.bands)
            for (const auto& e : band->elements) {
                if (e.kind != report::ElementKind::Memo || e.parts.size() != 1 || e.parts[0].expr || e.autoWidth ||
                    e.stretch == report::Element::Stretch::Actual)
                    continue;
                const std::string& t = e.parts[0].literal;
                double width = 0;
                const report::LabelFit fit = text.labelFit(e, t, e.width, e.height, &width);
                if (fit == report::LabelFit::NotALabel) continue;
                const double length = e.rotation == 90 || e.rotation == 270 ? e.height : e.width;   // along the text
                const char* how = fit == report::LabelFit::Clipped ? "clipped"
                                  : width <= length - 2 * e.gapX + 0.01 ? "fits"
                                                                         : "tolerance";
                std::printf("%s\t%s\t%.4f\t%s\n", e.name.c_str(), how, length > 0 ? width / length : 0.0, t.c_str());
            }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "--labels") == 0) return labels(argv[2]);
        if (argc != 3) {
            std::fprintf(stderr, "usage: print_layout LAYOUT.fr3 OUT.pdf | print_layout --labels LAYOUT.fr3\n");
            return 2;
        }
        report::Report r;
        r.loadFromFile(argv[1]);
        const bool printed = r.prepare();
        for (const auto& w : r.warnings()) std::fprintf(stderr, "%s\n", w.c_str());
        if (!printed) return 1;
        r.exportToPdf(argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
