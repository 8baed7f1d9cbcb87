#include "corepages/frame_pdf.h"

Tfrmqorpdf::Tfrmqorpdf(web::Container* parent, std::string name)
    : web::Frame(parent, name), IWFrameRegion(this, name + "IWFrameRegion") {
    // The region stays out of sight; the dialog shows itself when it is opened.
    IWFrameRegion.setStyle("display:none");
    dlgpdf.setModal(true);
    dlgpdf.setSize(1116, 730);
    dlgpdf.setStyle("z-index:1000");
}
