// A page that shows the larger controls of the web layer for the browser tests: the PDF viewer
// in a dialog, downloads, uploads of several files, the rich-text editor and the small controls.
#include "e2e/web/widget_pages.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/http/cookies.h"
#include "platform/web/controls/files.h"
#include "platform/web/controls/menus.h"
#include "platform/web/controls/number_controls.h"
#include "platform/web/pages/page.h"
#include "platform/web/controls/pdf_viewer.h"
#include "platform/web/pages/session.h"
#include "unit/web/memory_source.h"

namespace {

// A small PDF of `pages` pages, each saying "Page n".
void writePdf(const std::filesystem::path& file, int pages) {
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        std::string text = "BT /F1 24 Tf 50 100 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << out;
}

// Where the demo page goes when it is left.
class LeftPage : public web::Page {
public:
    explicit LeftPage(web::PageContext& ctx) : Page(ctx) {}
    web::Label lblleft{this, "lblleft", "left the controls page"};
};

class ControlsDemo : public web::TemplatePage {
public:
    explicit ControlsDemo(web::PageContext& ctx) : TemplatePage(ctx, "controls.html") { setTitle("Controls"); }

private:
    static constexpr auto async = web::Button::Mode::Async;

    // PDF viewer and downloads
    web::Dialog dlgpdf{this, "dlgpdf", "PDF Documents"};
    web::PdfViewer pdfview{&dlgpdf, "pdfview"};
    web::Button btnpdf{this, "btnpdf", "Show PDF", [this] { showPdf(); }, async};
    web::Button btnleave{this, "btnleave", "Leave", [this] { MoveToPage<LeftPage>(); }};
    web::FileDownload dlfile{this, "dlfile"};
    web::Button btndownload{this, "btndownload", "Download", [this] {
                                auto file = session().cacheDir() / "report.txt";
                                std::ofstream(file) << "report body";
                                dlfile.download(file, "Report 1.txt");
                            }, async};

    // Uploads of several files
    web::FileUpload upfiles{this, "upfiles", 1024};
    web::HtmlList lstuploads{this, "lstuploads"};
    std::vector<std::string> uploads_;

    // Rich-text notes bound to a field that holds RTF
    webtest::MemoryTable notes_ = [] {
        webtest::MemoryTable t;
        t.rows = {{{"NOTES", "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Call \\b Ann\\b0  today\\par}"}}};
        return t;
    }();
    web::DBHtmlEditor dbnotes{this, "dbnotes", notes_, "NOTES"};
    web::Label lblrtf{this, "lblrtf"};
    web::Button btnnotes{this, "btnnotes", "Save notes", [this] { lblrtf.setText(notes_.fieldText("NOTES")); }, async};

    // Menus and tool buttons
    web::MenuBar mnumain{this, "mnumain"};
    web::Label lblmenu{this, "lblmenu"};
    web::ToolButton tbrefresh{this, "tbrefresh", "Refresh", [this] { lblmenu.setText("refreshed"); }, "ui-icon-refresh"};

    // A spin edit and a slider that mirror each other
    web::SpinEdit spnpercent{this, "spnpercent", 0, 100};
    web::Slider sldpercent{this, "sldpercent", 0, 100};

    // A dialog whose place and size the page keeps in cookies
    web::Dialog dlgmove{this, "dlgmove", "Movable"};
    web::Label lblmove{&dlgmove, "lblmove", "Drag me"};

    // Tabs with a lazily drawn page
    web::Tabs tabsdemo{this, "tabsdemo"};
    web::TabPage tabfirst{&tabsdemo, "tabfirst", "First"};
    web::Label lblfirst{&tabfirst, "lblfirst", "first page"};
    web::TabPage tablazy{&tabsdemo, "tablazy", "Lazy"};
    web::Label lbllazy{&tablazy, "lbllazy"};
    int lazyRenders_ = 0;

    // A layout with resizable top and left panels
    web::Layout lytdemo{this, "lytdemo", "DEMO_LAYOUT"};
    web::LayoutPanel pnldemotop{&lytdemo, "pnldemotop", web::LayoutPanel::Position::Top, 80};
    web::Label lbldemotop{&pnldemotop, "lbldemotop", "top panel"};
    web::LayoutPanel pnldemocenter{&lytdemo, "pnldemocenter", web::LayoutPanel::Position::Center};
    web::Label lbldemocenter{&pnldemocenter, "lbldemocenter", "centre panel"};
    web::LayoutPanel pnldemoleft{&lytdemo, "pnldemoleft", web::LayoutPanel::Position::Left, 120};
    web::Label lbldemoleft{&pnldemoleft, "lbldemoleft", "left panel"};

    static constexpr const char* kGeometryCookies[4] = {"demo_dlgmove_top", "demo_dlgmove_left", "demo_dlgmove_width",
                                                         "demo_dlgmove_height"};

    void setUpSmallControls() {
        auto& file = mnumain.add("File");
        file.add("Open", [this] { lblmenu.setText("open"); });
        file.add("Export", [this] { lblmenu.setText("exported"); }).setEnabled(false);
        auto& more = file.add("More");
        more.add("Deep", [this] { lblmenu.setText("deep"); });
        mnumain.add("Help").add("About", [this] { lblmenu.setText("about"); });
        tbrefresh.setHint("Refresh the list");
        tbrefresh.setCaptionShown(false);

        spnpercent.setValue(40);
        sldpercent.setValue(40);
        spnpercent.onChange([this] { sldpercent.setValue(static_cast<int>(spnpercent.value().value_or(0))); });
        sldpercent.onChange([this] { spnpercent.setValue(sldpercent.value()); });

        // Geometry from the cookies (defaults when missing or not a number), kept after each move.
        const int defaults[4] = {20, 900, 300, 200};
        int g[4];
        for (int i = 0; i < 4; ++i) {
            std::string v = session().cookies().get(kGeometryCookies[i]);
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            g[i] = ec == std::errc() && p == v.data() + v.size() && !v.empty() ? n : defaults[i];
        }
        dlgmove.setModal(false);
        dlgmove.setPosition(g[0], g[1]);
        dlgmove.setSize(g[2], g[3]);
        dlgmove.open();
        dlgmove.onMoved([this] {
            auto geo = dlgmove.geometry();
            const int values[4] = {geo.top, geo.left, geo.width, geo.height};
            for (int i = 0; i < 4; ++i)
                session().cookies().set(kGeometryCookies[i], std::to_string(values[i]),
                                        {.maxAge = std::chrono::hours(24 * 365)});
        });

        tablazy.setLazy(true);
        tablazy.onRender([this] { lbllazy.setText("lazy page drawn " + std::to_string(++lazyRenders_)); });
        pnldemotop.setResizable(true);
        pnldemoleft.setResizable(true);
    }

    void showPdf() {
        auto file = session().cacheDir() / "invoice.pdf";
        writePdf(file, 2);
        pdfview.show(file, "Invoice 1.pdf");
        dlgpdf.open();
    }

    void onCreate() override {
        dlgpdf.setModal(true);
        dlgpdf.setSize(700, 500);
        setUpSmallControls();
        upfiles.setMultiple(true);
        upfiles.onUploaded([this](const web::UploadedFile& f) {
            std::ifstream in(f.path);
            std::string content((std::istreambuf_iterator<char>(in)), {});
            bool inCache = f.path.parent_path().parent_path() == session().cacheDir();
            uploads_.push_back(f.clientName + " " + std::to_string(f.size) + " " + content + (inCache ? " cached" : ""));
            lstuploads.setItems(uploads_);
        });
    }
};

}  // namespace

namespace webtest {
web::PageClass controlsDemoPage() { return web::pageClass<ControlsDemo>(); }
}  // namespace webtest
