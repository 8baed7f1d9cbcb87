// Prints the time of preparing and exporting a 50-page master/detail report through the report
// engine over the time of drawing the same texts at the same places with cairo and pango
// directly, measured in the same run (best of several rounds). Goal: 2 or less.
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"
#include "direct_pdf.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr int kOrders = 213;
constexpr int kLines = 12;
constexpr int kRounds = 5;
constexpr double kRow = 18;

using benchpdf::DirectPdf;
using benchpdf::seconds;

const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxPageHeader Name="PH" Top="10" Height="18" Width="718">
      <TfrxMemoView Name="H1" Left="0" Top="0" Width="300" Height="18" Font.Name="Arial" Font.Height="-13" Font.Style="1" Text="Order report"/>
      <TfrxMemoView Name="H2" Left="500" Top="0" Width="200" Height="18" Font.Name="Arial" Font.Height="-13" Font.Style="1" HAlign="haRight" Text="Amount"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Top="40" Height="18" Width="718" DataSetName="orders">
      <TfrxMemoView Name="M1" Left="0" Top="0" Width="120" Height="18" Font.Name="Arial" Font.Height="-13" Font.Style="1" Text="Order [orders.&quot;ORDERNO&quot;]"/>
      <TfrxMemoView Name="M2" Left="120" Top="0" Width="380" Height="18" Font.Name="Arial" Font.Height="-13" Text="[orders.&quot;CUSTOMER&quot;]"/>
      <TfrxMemoView Name="M3" Left="500" Top="0" Width="200" Height="18" Font.Name="Arial" Font.Height="-13" HAlign="haRight" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="#,##0.00" Text="[orders.&quot;TOTAL&quot;]"/>
    </TfrxMasterData>
    <TfrxDetailData Name="DetailData1" Top="70" Height="18" Width="718" DataSetName="lines">
      <TfrxMemoView Name="D1" Left="40" Top="0" Width="260" Height="18" Font.Name="Arial" Font.Height="-12" Text="[lines.&quot;ITEM&quot;]"/>
      <TfrxMemoView Name="D2" Left="300" Top="0" Width="100" Height="18" Font.Name="Arial" Font.Height="-12" HAlign="haRight" Text="[lines.&quot;QTY&quot;]"/>
      <TfrxMemoView Name="D3" Left="500" Top="0" Width="200" Height="18" Font.Name="Arial" Font.Height="-12" HAlign="haRight" Text="[FormatFloat('#,##0.00', &lt;lines.&quot;QTY&quot;&gt; * &lt;lines.&quot;PRICE&quot;&gt;)]"/>
    </TfrxDetailData>
    <TfrxPageFooter Name="PF" Top="200" Height="18" Width="718">
      <TfrxMemoView Name="F1" Left="500" Top="0" Width="200" Height="18" Font.Name="Arial" Font.Height="-12" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";

double price(int o, int l) { return 1.25 * ((o * 7 + l * 3) % 40 + 1); }
int qty(int o, int l) { return (o + l) % 9 + 1; }

// The plain side: the same texts, fonts and places, drawn with one pango layout.
int drawDirect(const std::filesystem::path& file) {
    DirectPdf pdf(file);
    const double margin = DirectPdf::kMargin, bottom = DirectPdf::kPageH - margin - 18;
    PangoFontDescription *bold = pdf.font("Liberation Sans Bold", 13), *normal = pdf.font("Liberation Sans", 13),
                         *small = pdf.font("Liberation Sans", 12);
    int page = 1;
    double y = 0;
    const int totalPages = 50;
    auto header = [&] {
        pdf.text("Order report", bold, 0, 0, 300, false);
        pdf.text("Amount", bold, 500, 0, 200, true);
        y = kRow;
    };
    auto footer = [&] {
        pdf.text("Page " + std::to_string(page) + " of " + std::to_string(totalPages), small, 500, bottom - margin, 200, true);
        pdf.showPage();
        ++page;
    };
    header();
    for (int o = 0; o < kOrders; ++o) {
        if (y + kRow > bottom - margin) { footer(); header(); }
        double total = 0;
        for (int l = 0; l < kLines; ++l) total += qty(o, l) * price(o, l);
        pdf.text("Order " + std::to_string(10000 + o), bold, 0, y, 120, false);
        pdf.text("Customer number " + std::to_string(o) + " of the benchmark", normal, 120, y, 380, false);
        pdf.text(benchpdf::money(total), normal, 500, y, 200, true);
        y += kRow;
        for (int l = 0; l < kLines; ++l) {
            if (y + kRow > bottom - margin) { footer(); header(); }
            pdf.text("Item " + std::to_string(l) + " of order " + std::to_string(o), small, 40, y, 260, false);
            pdf.text(std::to_string(qty(o, l)), small, 300, y, 100, true);
            pdf.text(benchpdf::money(qty(o, l) * price(o, l)), small, 500, y, 200, true);
            y += kRow;
        }
    }
    footer();
    return page - 1;
}

}  // namespace

int main() {
    report::MemoryDataSet orders({"ORDERNO", "CUSTOMER", "TOTAL"}), lines({"ORDERNO", "ITEM", "QTY", "PRICE"});
    for (int o = 0; o < kOrders; ++o) {
        double total = 0;
        for (int l = 0; l < kLines; ++l) {
            total += qty(o, l) * price(o, l);
            lines.addRow({report::Value::number(10000 + o), report::Value::text("Item " + std::to_string(l) + " of order " + std::to_string(o)),
                          report::Value::number(qty(o, l)), report::Value::number(price(o, l))});
        }
        orders.addRow({report::Value::number(10000 + o), report::Value::text("Customer number " + std::to_string(o) + " of the benchmark"),
                       report::Value::number(total)});
    }
    // The lines of the current order, found by position as an indexed detail query would.
    lines.setFilter([&](const report::MemoryDataSet&, size_t row) { return row / kLines == orders.position(); });

    const auto dir = std::filesystem::temp_directory_path() / ("report_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    report::Report r;
    r.loadFromString(kLayout, "bench");
    auto b1 = r.bindDataSet("orders", orders);
    auto b2 = r.bindDataSet("lines", lines);
    int enginePages = 0, directPages = 0;
    auto engine = [&] {
        r.prepare();
        enginePages = r.preparedPageCount();
        r.exportToPdf(dir / "engine.pdf");
    };
    auto direct = [&] { directPages = drawDirect(dir / "direct.pdf"); };
    engine();
    direct();
    double bestEngine = 1e9, bestDirect = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestDirect = std::min(bestDirect, seconds(direct));
        bestEngine = std::min(bestEngine, seconds(engine));
    }
    std::printf("%-40s engine %7.3f s (%d pages)  cairo %7.3f s (%d pages)  ratio %.2f\n",
                "master/detail report to PDF", bestEngine, enginePages, bestDirect, directPages, bestEngine / bestDirect);
    if (!getenv("REPORT_BENCH_KEEP")) std::filesystem::remove_all(dir);
    else std::printf("kept %s\n", dir.c_str());
    return 0;
}
