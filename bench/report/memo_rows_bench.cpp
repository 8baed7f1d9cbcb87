// Prints the time of preparing and exporting a list of four data memos a row (52 and 208 pages)
// through the report engine over the time of drawing the same texts at the same places with cairo
// and pango directly: the median of 7 runs of each, taken in turns in the same process. Goal: 1.5
// or less.
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"
#include "direct_pdf.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The median of 7 is the 4th value after sorting.
constexpr int kRounds = 7;
// Equals the Height of the master data band in kLayout, so both sides advance rows by the same
// step.
constexpr double kRow = 18;

using benchpdf::DirectPdf;
using benchpdf::seconds;

// The memos sit at the same lefts and widths as drawDirect's text calls (0/100, 100/300, 400/150,
// 550/150). Balance and the page footer are right-aligned, and the title uses the bold 13 px font.
const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxPageHeader Name="PH" Top="10" Height="18" Width="718">
      <TfrxMemoView Name="H1" Left="0" Top="0" Width="300" Height="18" Font.Name="Arial" Font.Height="-13" Font.Style="1" Text="Customer list"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Top="40" Height="18" Width="718" DataSetName="rows">
      <TfrxMemoView Name="Code" Left="0" Top="0" Width="100" Height="18" Font.Name="Arial" Font.Height="-12" Text="[rows.&quot;CODE&quot;]"/>
      <TfrxMemoView Name="Name" Left="100" Top="0" Width="300" Height="18" Font.Name="Arial" Font.Height="-12" Text="[rows.&quot;NAME&quot;]"/>
      <TfrxMemoView Name="Phone" Left="400" Top="0" Width="150" Height="18" Font.Name="Arial" Font.Height="-12" Text="[rows.&quot;PHONE&quot;]"/>
      <TfrxMemoView Name="Balance" Left="550" Top="0" Width="150" Height="18" Font.Name="Arial" Font.Height="-12" HAlign="haRight" Text="[rows.&quot;BALANCE&quot;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PF" Top="200" Height="18" Width="718">
      <TfrxMemoView Name="F1" Left="500" Top="0" Width="200" Height="18" Font.Name="Arial" Font.Height="-12" HAlign="haRight" Text="Page [Page#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";

struct Row {
    std::string code, name, phone, balance;
};

// Balance is a money text: row 2 gives 1234.5 + 14.5 = 1249.0, printed as "1,249.00".
std::vector<Row> rowsFor(int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({"CUS" + std::to_string(10000 + i), "Customer number " + std::to_string(i) + " Trading",
                        "011 " + std::to_string(5550000 + i), benchpdf::money(1234.5 + i * 7.25)});
    return rows;
}

// The plain side: the same texts, font and places, drawn with one pango layout.
int drawDirect(const std::vector<Row>& rows, const std::filesystem::path& file) {
    DirectPdf pdf(file);
    // The y where the footer is drawn: about 1122.5 - 75.6 - 18 = 1028.9 px inside the margin.
    const double bottom = DirectPdf::kPageH - 2 * DirectPdf::kMargin - 18;
    PangoFontDescription *bold = pdf.font("Liberation Sans Bold", 13), *normal = pdf.font("Liberation Sans", 12);
    int page = 1;
    double y = 0;
    auto header = [&] {
        pdf.text("Customer list", bold, 0, 0, 300, false);
        y = kRow;
    };
    auto footer = [&] {
        pdf.text("Page " + std::to_string(page), normal, 500, bottom, 200, true);
        pdf.showPage();
        ++page;
    };
    header();
    for (const Row& r : rows) {
        // Rows start at y = 18 (header() sets it). The row at y = 1026 would end past 1028.9, so
        // each page holds rows at 18 to 1008, which is 56 rows.
        if (y + kRow > bottom) { footer(); header(); }
        pdf.text(r.code, normal, 0, y, 100, false);
        pdf.text(r.name, normal, 100, y, 300, false);
        pdf.text(r.phone, normal, 400, y, 150, false);
        pdf.text(r.balance, normal, 550, y, 150, true);
        y += kRow;
    }
    footer();
    // page is incremented once per footer, including the final one, so page - 1 is the number of
    // pages drawn.
    return page - 1;
}

// Takes the vector by value, so sorting leaves the caller's times untouched.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(int pagesWanted, const std::filesystem::path& dir) {
    // 56 rows a page, as traced in drawDirect: 52 pages need 2912 rows. Both page counts are
    // printed to check the engine agrees.
    const std::vector<Row> rows = rowsFor(pagesWanted * 56);
    report::MemoryDataSet data({"CODE", "NAME", "PHONE", "BALANCE"});
    for (const Row& r : rows)
        data.addRow({report::Value::text(r.code), report::Value::text(r.name), report::Value::text(r.phone), report::Value::text(r.balance)});
    report::Report r;
    r.loadFromString(kLayout, "rows");
    // Binding happens once, outside the timed runs. bound is kept alive through every engine run.
    auto bound = r.bindDataSet("rows", data);
    int enginePages = 0, directPages = 0;
    double prepareTime = 0;
    auto engine = [&] {
        prepareTime = seconds([&] { r.prepare(); });
        enginePages = r.preparedPageCount();
        r.exportToPdf(dir / "engine.pdf");
    };
    auto direct = [&] { directPages = drawDirect(rows, dir / "direct.pdf"); };
    // One untimed run of each side before the measured rounds.
    engine();
    direct();
    std::vector<double> e, d, x;
    // Each round runs direct and then engine, so both sides share the machine's state over the
    // whole measurement.
    for (int i = 0; i < kRounds; ++i) {
        d.push_back(seconds(direct));
        e.push_back(seconds(engine));
        // prepareTime was set inside the same engine run, so the difference is the export alone.
        x.push_back(e.back() - prepareTime);
    }
    const double me = median(e), md = median(d), mx = median(x);
    std::printf("four memos a row, %3d pages: engine %6.3f s (%d pages; export alone %.3f s)  cairo %6.3f s (%d pages)  "
                "ratio %.2f (export alone %.2f)\n",
                pagesWanted, me, enginePages, mx, md, directPages, me / md, mx / md);
}

}  // namespace

int main() {
    // The folder name carries the process id, so concurrent runs do not share files. It is removed
    // once both sizes are measured.
    const auto dir = std::filesystem::temp_directory_path() / ("memo_rows_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    measure(52, dir);
    measure(208, dir);
    std::filesystem::remove_all(dir);
    return 0;
}
