#pragma once
// A PDF viewer drawn in the page itself (pdf.js in the browser), with page navigation, zoom and
// a button that saves the document. show(file) serves a file of the session's cache (or of an
// application cache folder) inline to this page for as long as the page is shown, so a reload
// of the page shows it again; setUrl takes an address of the application that serves a PDF.
#include <filesystem>
#include <string>

#include "platform/web/controls/control.h"

namespace web {

class PdfViewer : public Control {
public:
    PdfViewer(Container* parent, std::string name) : Control(parent, std::move(name)) {}
    // Shows file; downloadName is the name the save button gives it (default: the file's name).
    // Throws std::invalid_argument for a file outside the cache folders or missing.
    void show(const std::filesystem::path& file, std::string downloadName = {});
    void setUrl(std::string url, std::string downloadName = {});
    void clear() { setUrl({}); }
    const std::string& url() const { return url_; }
    Html renderControl() override;

private:
    std::string url_, downloadName_;
};

}  // namespace web
