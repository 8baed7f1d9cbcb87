#pragma once
// The PDF viewer of the desktop pages: the layer's viewer, drawn in the page.
#include "platform/web/controls/pdf_viewer.h"

class TqorPdfViewer : public web::PdfViewer {
public:
    using web::PdfViewer::PdfViewer;
};
