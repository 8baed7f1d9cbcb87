#pragma once
// A PDF viewer: shows the PDF file at a URL in the browser's own viewer (an inline frame).
#include "platform/web/control.h"

#include <string>

class TqorPdfViewer : public web::Control {
public:
    TqorPdfViewer(web::Container* parent, std::string name) : web::Control(parent, std::move(name)) {}
    // The address of the document (for example a one-time download address of the session's
    // cache); empty shows nothing.
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& url() const { return url_; }
    web::Html renderControl() override;

private:
    std::string url_;
};
