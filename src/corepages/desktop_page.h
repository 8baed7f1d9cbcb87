#pragma once
// What every desktop page repeats: its HTML template, the login guard, the header and side frames,
// the common tags (BRANDING, COMPANYNAME, USERNAME, IPADDRESS), the footer and, on the pages that
// show printed documents, the PDF viewer frame.
//
//   class Tqorhome : public DesktopPage {
//   public:
//       explicit Tqorhome(web::PageContext& ctx) : DesktopPage(ctx, "qorhome.html") { useFooter(lblfooter); }
//   private:
//       web::Label lblfooter{this, "lblfooter"};
//       void IWAppFormRender() override;                      // runs only for a logged-in session
//       web::Html tolvtemplatesUnknownTag(const std::string& tag) override;  // the page's own tags
//   };
//
// The frames are controls of the page named "frmtop" and "frmside" (and the PDF frame under the
// name the page gives): the template places them by those names, or a region shows them through
// its content callback.
#include <filesystem>
#include <optional>
#include <string>

#include "corepages/frame_pdf.h"
#include "corepages/frame_side.h"
#include "corepages/frame_top.h"
#include "platform/web/controls/controls.h"
#include "platform/web/pages/page.h"

class DesktopPage : public web::TemplatePage {
public:
    // pdfFrameName: the name of the page's PDF viewer frame; empty for a page without one.
    DesktopPage(web::PageContext& ctx, std::filesystem::path templateFile, std::string pdfFrameName = {});

    // The login guard, the footer, then IWAppFormRender.
    void onRender() final;
    // The page's own tags first; a tag it leaves empty gets the common tag's value (or nothing).
    web::Html unknownTag(const std::string& upperName) final;

    Tqorfrmtop frmtop{this};
    Tqorfrmside frmside{this};
    // The PDF viewer frame; throws std::logic_error on a page built without one.
    Tfrmqorpdf& pdfFrame();

protected:
    virtual void IWAppFormRender() {}
    virtual web::Html tolvtemplatesUnknownTag(const std::string& upperName);
    // The label that shows the footer text at every render.
    void useFooter(web::Label& label) { footer_ = &label; }

private:
    std::optional<Tfrmqorpdf> pdf_;
    web::Label* footer_ = nullptr;
};
