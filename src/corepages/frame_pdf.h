#pragma once
// The PDF viewer of the desktop pages: a modal dialog "PDF Documents" with a viewer. A page that
// shows a printed document hands the file to pdfview (`pdfview.show(file)`) and opens dlgpdf.
#include "corepages/pdf_viewer.h"
#include "platform/web/controls/containers.h"

class Tfrmqorpdf : public web::Frame {
public:
    explicit Tfrmqorpdf(web::Container* parent, std::string name = "frmpdf");

    web::Region IWFrameRegion;
    web::Dialog dlgpdf{&IWFrameRegion, "dlgpdf", "PDF Documents"};
    TqorPdfViewer pdfview{&dlgpdf, "pdfview"};
};
