// Prints the time of printing a three-page quote of a demo opportunity (the whole print: its
// statements on both databases, the layout, preparing and the PDF) over the time of drawing the
// same texts at the same places with cairo and pango directly, measured in the same run (best of
// several rounds). Goal: 2 or less. The demo opportunity of Bright Star Trading gets lines enough
// for three pages in the benchmark's own copy of the demo databases.
#include "activitypages/sales_opp_print.h"
#include "direct_pdf.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/session.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "records/user_session.h"
#include "support/testenv.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kOpportunity = "D2000000-0000-4000-8000-000000000002";
constexpr int kExtraLines = 118;
constexpr int kRounds = 7;

using benchpdf::DirectPdf;
using benchpdf::seconds;

struct Line {
    std::string product, description;
    double qty, price, discount, vat;
};

const char* const kProducts[] = {"CHAIR-EXEC", "DESK-1600", "PEN-BLUE", "PAPER-A4", "CABLE-HDMI"};

std::vector<Line> benchLines() {
    std::vector<Line> lines = {{"CHAIR-EXEC", "Executive chair", 6, 3200, 960, 2736},
                               {"DESK-1600", "Desk 1600 mm", 3, 4800, 0, 2160}};
    for (int n = 0; n < kExtraLines; ++n) {
        const double qty = n % 9 + 1, price = 10 + n * 1.5;
        lines.push_back({kProducts[n % 5], "Bench line " + std::to_string(n + 3) + " of the quote", qty, price, 0,
                         qty * price * 0.15});
    }
    return lines;
}

// The plain side: the quote's texts, fonts and places, drawn with one pango layout.
int drawDirect(const fs::path& file, const std::vector<Line>& lines) {
    DirectPdf pdf(file);
    const double bottom = DirectPdf::kPageH - 2 * DirectPdf::kMargin - 22;
    PangoFontDescription *big = pdf.font("Liberation Sans Bold", 19), *huge = pdf.font("Liberation Sans Bold", 24),
                         *bold = pdf.font("Liberation Sans Bold", 11), *normal = pdf.font("Liberation Sans", 11),
                         *small = pdf.font("Liberation Sans", 9);
    const double cols[][2] = {{0, 100}, {100, 268}, {368, 70}, {438, 95}, {533, 85}, {618, 100}};
    const char* heads[] = {"Item", "Description", "Qty", "Unit price", "Discount", "Amount"};
    auto columnHeads = [&](double y) {
        for (int c = 0; c < 6; ++c) pdf.text(heads[c], bold, cols[c][0], y, cols[c][1], c >= 2);
    };
    int page = 1;
    const int totalPages = 3;
    auto footer = [&] {
        pdf.text("Quotation 000000002", small, 0, bottom + 4, 400, false);
        pdf.text("Page " + std::to_string(page) + " of " + std::to_string(totalPages), small, 400, bottom + 4, 318, true);
        pdf.showPage();
        ++page;
    };
    pdf.text("Meridian Office & Industrial Supplies", big, 0, 0, 450, false);
    pdf.text("QUOTATION", huge, 450, 0, 268, true);
    const char* labels[][2] = {{"Quote no.", "000000002"}, {"Date", "13/12/2026"}, {"Valid until", "29/12/2026"},
                               {"Your ref.", "BS \"urgent\""}, {"Currency", "Home currency"}};
    for (int i = 0; i < 5; ++i) {
        pdf.text(labels[i][0], bold, 0, 40 + 16 * i, 80, false);
        pdf.text(labels[i][1], normal, 80, 40 + 16 * i, 200, false);
    }
    pdf.text("Quoted to", bold, 380, 40, 338, false);
    pdf.text("Bright Star Trading", bold, 380, 56, 338, false);
    for (int i = 1; i <= 3; ++i) pdf.text("Address line " + std::to_string(i), normal, 380, 58 + 16 * i, 338, false);
    pdf.text("Attention: Ben Bright", normal, 380, 124, 338, false);
    pdf.text("Account: BRI001", normal, 380, 140, 338, false);
    pdf.text("Office furniture for Bright Star <HQ>", bold, 0, 168, 718, false);
    pdf.text("Prepared by: Sales One", normal, 0, 192, 360, false);
    pdf.text("Sales code: S02 Salesman two", normal, 360, 192, 358, true);
    double y = 216;
    columnHeads(y + 4);
    y += 24;
    double total = 0, vat = 0;
    for (const Line& l : lines) {
        if (y + 18 > bottom) {
            footer();
            pdf.text("Quotation 000000002  Bright Star Trading (continued)", small, 0, 0, 718, false);
            columnHeads(22);
            y = 42;
        }
        const double amount = l.qty * l.price - l.discount;
        total += amount;
        vat += l.vat;
        pdf.text(l.product, normal, 0, y + 1, 100, false);
        pdf.text(l.description, normal, 100, y + 1, 268, false);
        pdf.text(benchpdf::money(l.qty), normal, 368, y + 1, 70, true);
        pdf.text(benchpdf::money(l.price), normal, 438, y + 1, 95, true);
        if (l.discount != 0) pdf.text(benchpdf::money(l.discount), normal, 533, y + 1, 85, true);
        pdf.text(benchpdf::money(amount), normal, 618, y + 1, 100, true);
        y += 18;
    }
    pdf.text("Total excluding tax", bold, 438, y + 6, 180, true);
    pdf.text(benchpdf::money(total), bold, 618, y + 6, 100, true);
    pdf.text("Tax", normal, 438, y + 24, 180, true);
    pdf.text(benchpdf::money(vat), normal, 618, y + 24, 100, true);
    pdf.text("Total including tax", bold, 438, y + 42, 180, true);
    pdf.text(benchpdf::money(total + vat), bold, 618, y + 42, 100, true);
    pdf.text("Notes", bold, 0, y + 74, 718, false);
    pdf.text("Chairs <ergonomic> & desks.", normal, 0, y + 92, 718, false);
    footer();
    return page - 1;
}

}  // namespace

int main() {
    std::printf("preparing the demo databases...\n");
    std::fflush(stdout);
    const std::string crm = testenv::createCrmDatabase("quote_bench", true);
    const std::string accounting = testenv::createAccountingDatabase("quote_bench", 50, 1);
    const std::vector<Line> lines = benchLines();
    std::string sql = "UPDATE SYSPARAM SET REPORTDSN = '" +
                      [&] {
                          std::string q;
                          for (char c : testenv::accountingConnectionString(accounting)) q += c == '\'' ? "''" : std::string(1, c);
                          return q;
                      }() +
                      "';\n";
    for (size_t n = 2; n < lines.size(); ++n) {
        const Line& l = lines[n];
        char row[512];
        std::snprintf(row, sizeof row,
                      "INSERT INTO OPPLINES (ID, PROJECTID, LINENO, LINETYPE, PRODUCT, DESCRIPTION, STORE, QTY, UNIT, "
                      "FUNITPRICE, UNITPRICE, COSTPRICE, VAT, DISCOUNT, FDISCOUNTAMOUNT, DISCOUNTAMOUNT, FVATAMOUNT, "
                      "VATAMOUNT) VALUES ('B0000000-0000-4000-8000-%012zu', '%s', %zu, 4, '%s', '%s', '', %g, '1', %.2f, "
                      "%.2f, 0, 1, 0, 0, 0, %.4f, %.4f);\n",
                      n, kOpportunity, n + 1, l.product.c_str(), l.description.c_str(), l.qty, l.price, l.price, l.vat,
                      l.vat);
        sql += row;
    }
    testenv::sysdbaExecute(crm, sql);
    const auto fb = testenv::firebird();
    WebSettings settings;
    settings.WebServerAddress = fb.host + "/" + std::to_string(fb.port);
    settings.WebFirebirdDatabase = crm;
    WebSettings::publish(std::make_shared<const WebSettings>(settings));
    ServerController().ContentPath = std::string(CRM_SOURCE_DIR) + "/wwwroot/";

    const fs::path dir = fs::temp_directory_path() / ("quote-bench-" + std::to_string(::getpid()));
    web::AppSettings st;
    st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
    st.cacheRoot = dir / "cache";
    web::Application app(st);
    auto session = app.createSession("browser", {});
    session->attach(std::make_unique<TIWUserSession>());
    web::SessionScope scope(session.get());
    auto& s = UserSession();
    if (!s.checkUser("sales1", testenv::demoPasswords()["sales1"], "")) {
        std::fprintf(stderr, "login failed: %s\n", s.ErrorMsg.c_str());
        return 1;
    }
    s.AssignSalesID(kOpportunity);

    int enginePages = 0, directPages = 0;
    fs::path last;
    auto engine = [&] {
        const QuoteFile quote = PrintOpportunityQuote(s, {}, "Sales One");
        enginePages = s.qorReport.preparedPageCount();
        if (!last.empty()) fs::remove(last);
        last = quote.file;
    };
    auto direct = [&] { directPages = drawDirect(dir / "direct.pdf", lines); };
    engine();
    direct();
    double bestEngine = 1e9, bestDirect = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestDirect = std::min(bestDirect, seconds(direct));
        bestEngine = std::min(bestEngine, seconds(engine));
    }
    std::printf("%-40s print %7.3f s (%d pages)  cairo %7.3f s (%d pages)  ratio %.2f (goal 2.00)\n",
                "opportunity quote to PDF", bestEngine, enginePages, bestDirect, directPages, bestEngine / bestDirect);
    if (getenv("REPORT_BENCH_KEEP")) fs::copy_file(last, dir / "quote.pdf", fs::copy_options::overwrite_existing);
    s.qorcrm.disconnect();
    s.conPastel.disconnect();
    if (!getenv("REPORT_BENCH_KEEP")) fs::remove_all(dir);
    else std::printf("kept %s\n", dir.c_str());
    return 0;
}
