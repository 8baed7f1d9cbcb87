/*
 * Converts between the stored rich text and HTML for the browser editor, and decides when browser
 * input changes the value. html() converts the stored rich text on each call; readValue cleans the
 * browser's HTML and stores it as rich text only when it differs from that conversion. fingerprint
 * is built from the settings and the raw text rather than from the drawn HTML.
 */
#include "platform/web/controls/html_editor.h"

#include "platform/text/convert.h"
#include "platform/web/markup/escape.h"

namespace web {

std::string HtmlEditor::html() const { return text::rtfToHtml(text()); }

void HtmlEditor::setHtml(const std::string& html) { setText(text::htmlToRtf(html)); }

void HtmlEditor::readValue(const std::string& value) {
    // A read-only editor ignores whatever the browser sends.
    if (!acceptsInput()) return;
    // Compared as documents: the browser's markup of unchanged content differs from ours.
    if (text::cleanHtml(value) == html()) return;
    store(text::htmlToRtf(value));
}

std::string HtmlEditor::fingerprint() {
    // The '\x01' keeps the settings flags apart from the text, so a change of height, read-only
    // state, lists or text always changes the fingerprint.
    return attrs("richedit", "web-richedit") + std::to_string(height_) + (acceptsInput() ? "w" : "r") +
           (lists_ ? "l" : "") + '\x01' + text();
}

Html HtmlEditor::renderControl() {
    std::string s = "<div" + attrs("richedit", "web-richedit") + " data-height=\"" + std::to_string(height_) + "\"" +
                    (acceptsInput() ? "" : " data-readonly=\"1\"") + (lists_ ? " data-lists=\"1\"" : "") + ">";
    // The content travels HTML-escaped in a hidden textarea tied to the control's name; the body
    // div is left empty.
    s += "<textarea hidden data-v=\"" + escapeAttr(name()) + "\">" + escapeHtml(html()) + "</textarea>";
    s += "<div class=\"web-richedit-body\"></div></div>";
    return raw(s);
}

}  // namespace web
