#pragma once
// A rich-text editor (Quill in the browser). Its value is rich text (RTF), as notes are stored;
// the browser edits it as HTML. What the browser sends is parsed and reduced to the editor's own
// markup (paragraphs, lists, breaks, bold, italic, underline, colour) before it is kept, so no script,
// event attribute or foreign element ever reaches the stored text or the page.
//   HtmlEditor notes{this, "notes"};           notes.setRtf(stored); ... save(notes.rtf());
//   DBHtmlEditor notes{this, "notes", source, "RTFDETAIL"};   // the field holds RTF
#include <string>

#include "platform/web/controls/controls.h"

namespace web {

class HtmlEditor : public Edit {
public:
    HtmlEditor(Container* parent, std::string name) : Edit(parent, std::move(name)) {}

    // The content as rich text (the stored form) and as cleaned HTML.
    std::string rtf() const { return text(); }
    void setRtf(std::string rtf) { setText(std::move(rtf)); }
    std::string html() const;
    void setHtml(const std::string& html);  // cleaned, then kept as rich text
    void setHeight(int pixels) { height_ = pixels; }
    // Bulleted and numbered lists in the tool bar; the rich text keeps them as lists. Lists a
    // text already holds show in every editor.
    void setListButtons(bool on) { lists_ = on; }

    Html renderControl() override;
    // The browser's HTML, cleaned; kept (as rich text) only when its content differs.
    void readValue(const std::string& value) override;
    // The markup follows from the stored text and the settings: an event compares those, not a
    // drawing of the content (megabytes for a note of thousands of list items) made twice.
    std::string fingerprint() override;
    void emitChange(const std::string& before, const std::string& after, Actions& actions) override {
        Control::emitChange(before, after, actions);
    }

private:
    int height_ = 200;
    bool lists_ = false;
};

}  // namespace web
