// Prints the time of preparing and exporting a 50-page master/detail report through the report
// engine over the time of drawing the same texts at the same places with cairo and pango
// directly, measured in the same run (best of several rounds). Goal: 2 or less.
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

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

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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

std::string money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf, out;
    const auto dot = s.find('.');
    for (size_t i = 0; i < dot; ++i) {
        if (i > 0 && (dot - i) % 3 == 0) out += ',';
        out += s[i];
    }
    return out + s.substr(dot);
}

double price(int o, int l) { return 1.25 * ((o * 7 + l * 3) % 40 + 1); }
int qty(int o, int l) { return (o + l) % 9 + 1; }

// The plain side: the same texts, fonts and places, drawn with one pango layout.
int drawDirect(const std::filesystem::path& file) {
    const double scale = 72.0 / 96.0, pageW = 210 / 25.4 * 96, pageH = 297 / 25.4 * 96, margin = 10 / 25.4 * 96;
    const double bottom = pageH - margin - 18;
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), pageW * scale, pageH * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* bold = pango_font_description_from_string("Liberation Sans Bold");
    pango_font_description_set_absolute_size(bold, 13 * PANGO_SCALE);
    PangoFontDescription* normal = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(normal, 13 * PANGO_SCALE);
    PangoFontDescription* small = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(small, 12 * PANGO_SCALE);
    auto text = [&](const std::string& s, PangoFontDescription* f, double x, double y, double w, bool right) {
        pango_layout_set_font_description(layout, f);
        pango_layout_set_width(layout, static_cast<int>((w - 4) * PANGO_SCALE));
        pango_layout_set_alignment(layout, right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        pango_layout_set_text(layout, s.data(), static_cast<int>(s.size()));
        cairo_move_to(cr, margin + x + 2, margin + y + 1);
        pango_cairo_show_layout(cr, layout);
    };
    int page = 1;
    double y = 0;
    const int totalPages = 50;
    auto header = [&] {
        text("Order report", bold, 0, 0, 300, false);
        text("Amount", bold, 500, 0, 200, true);
        y = kRow;
    };
    auto footer = [&] {
        text("Page " + std::to_string(page) + " of " + std::to_string(totalPages), small, 500, bottom - margin, 200, true);
        cairo_show_page(cr);
        ++page;
    };
    header();
    for (int o = 0; o < kOrders; ++o) {
        if (y + kRow > bottom - margin) { footer(); header(); }
        double total = 0;
        for (int l = 0; l < kLines; ++l) total += qty(o, l) * price(o, l);
        text("Order " + std::to_string(10000 + o), bold, 0, y, 120, false);
        text("Customer number " + std::to_string(o) + " of the benchmark", normal, 120, y, 380, false);
        text(money(total), normal, 500, y, 200, true);
        y += kRow;
        for (int l = 0; l < kLines; ++l) {
            if (y + kRow > bottom - margin) { footer(); header(); }
            text("Item " + std::to_string(l) + " of order " + std::to_string(o), small, 40, y, 260, false);
            text(std::to_string(qty(o, l)), small, 300, y, 100, true);
            text(money(qty(o, l) * price(o, l)), small, 500, y, 200, true);
            y += kRow;
        }
    }
    footer();
    pango_font_description_free(bold);
    pango_font_description_free(normal);
    pango_font_description_free(small);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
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
