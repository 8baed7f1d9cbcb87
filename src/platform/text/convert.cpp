#include "platform/text/convert.h"

namespace text {

std::string rtfToHtml(std::string_view rtf) { return writeHtml(readRtf(rtf)); }

std::string rtfToPlainText(std::string_view rtf) {
    if (!isRtf(rtf)) return std::string(rtf);
    return writePlainText(readRtf(rtf));
}

std::string htmlToRtf(std::string_view html, const RtfOptions& options) {
    return writeRtf(readHtml(html), options);
}

std::string cleanHtml(std::string_view html) { return writeHtml(readHtml(html)); }

std::string htmlToPlainText(std::string_view html) { return writePlainText(readHtml(html)); }

}  // namespace text
