#include "library/rich_text.h"

#include "platform/ext/htmltortf.h"
#include "platform/text/codepage.h"
#include "platform/text/convert.h"

#include <Poco/Logger.h>

void RTFToHTML(const std::string& rtf, std::string& html) { html = text::rtfToHtml(rtf); }

void HTMLToRTF(const std::string& html, std::string& rtf) {
    // The module keeps its results until flushlist, which therefore follows every conversion,
    // also one that fails.
    struct Flush {
        ~Flush() { ext::flushlist(); }
    } flush;
    const std::string ansi = ext::toAnsiHtml(html);
    const char* result = ext::htmltortf_string(ansi.empty() ? nullptr : ansi.c_str(), nullptr,
                                               ext::defaultHtmlToRtfOptions());
    rtf = text::codepage::decode(result ? result : "", text::codepage::windows1252);
}

void RTFToPlainText(const std::string& rtf, std::string& plainText) {
    try {
        plainText = text::rtfToPlainText(rtf);
    } catch (const std::exception& e) {
        Poco::Logger::get("library").warning("Rich text could not be read as plain text: %s", std::string(e.what()));
    }
}

std::string HTMLToPlainText(const std::string& html) {
    if (html.empty()) return {};
    return text::htmlToPlainText(html);
}
