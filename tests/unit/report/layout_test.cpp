// Layouts of our own printed to PDF and read back: master/detail with groups and totals,
// every band kind, and a layout written the way public .fr3 files are.
#include "pdf_tools.h"

#include "platform/report/formats.h"
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace report;
using namespace reporttest;

namespace {

// Orders with their lines; the lines follow the current order as a detail query would.
struct OrderData {
    MemoryDataSet orders{{"ORDERNO", "CUSTOMER", "REGION", "ORDERDATE", "TOTAL"}};
    MemoryDataSet lines{{"ORDERNO", "ITEM", "QTY"}};
    int orderScrolls = 0;

    explicit OrderData(int count = 0) {
        if (count == 0) {
            orders.addRow({Value::number(1001), Value::text("Acme"), Value::text("North"), Value::date(encodeDate(2024, 3, 5)), Value::number(100.5)});
            orders.addRow({Value::number(1002), Value::text("Bolt & Co"), Value::text("North"), Value::date(encodeDate(2024, 3, 6)), Value::number(200)});
            orders.addRow({Value::number(1003), Value::text("Crane"), Value::text("South"), Value::date(encodeDate(2024, 4, 1)), Value::number(1234.5)});
            lines.addRow({Value::number(1001), Value::text("Bolts"), Value::number(10)});
            lines.addRow({Value::number(1001), Value::text("Nuts"), Value::number(20)});
            lines.addRow({Value::number(1003), Value::text("Cranes"), Value::number(1)});
        } else {
            for (int i = 0; i < count; ++i) {
                orders.addRow({Value::number(2000 + i), Value::text("Customer " + std::to_string(i)),
                               Value::text(i < count / 2 ? "East" : "West"), Value::date(encodeDate(2024, 1, 1) + i), Value::number(10)});
                for (int j = 0; j < 3; ++j)
                    lines.addRow({Value::number(2000 + i), Value::text("Item " + std::to_string(j)), Value::number(j + 1)});
            }
        }
        orders.onScroll([this] { ++orderScrolls; });
        lines.setFilter([this](const MemoryDataSet& ds, size_t row) {
            return !orders.eof() && compare(ds.valueAt(row, "ORDERNO"), orders.value("ORDERNO")) == 0;
        });
    }
};

}  // namespace

TEST(ReportLayouts, MasterDetailWithGroupsAndTotals) {
    TempDir dir;
    OrderData data;
    Report r;
    r.loadFromFile(layoutPath("master_detail.fr3"));
    r.setVariable("_coname", "'Qor '' Sons'");
    auto b1 = r.bindDataSet("REPORDERS", data.orders);
    auto b2 = r.bindDataSet("repLines", data.lines);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "orders.pdf";
    r.exportToPdf(pdf);
    EXPECT_EQ(pageCount(pdf), 1);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Orders of Qor ' Sons"), std::string::npos) << text;
    EXPECT_NE(text.find("Region: North"), std::string::npos);
    EXPECT_NE(text.find("Order 1001 for Acme"), std::string::npos);
    EXPECT_NE(text.find("05 Mar 2024"), std::string::npos);
    EXPECT_NE(text.find("1,234.50"), std::string::npos);
    EXPECT_NE(text.find("1. Bolts x 10"), std::string::npos);
    EXPECT_NE(text.find("2. Nuts x 20"), std::string::npos);
    EXPECT_NE(text.find("1. Cranes x 1"), std::string::npos);
    // Group footers show the group's last row and its own totals.
    EXPECT_NE(text.find("North total 300.50 in 2 orders"), std::string::npos) << text;
    EXPECT_NE(text.find("South total 1,234.50 in 1 orders"), std::string::npos);
    EXPECT_NE(text.find("Grand total 1,535.00, largest 1234.5"), std::string::npos);
    EXPECT_NE(text.find("Page 1 of 1"), std::string::npos);
    // Order: group header, its orders with their lines, group footer, next group, summary.
    const std::vector<std::string> sequence = {"Region: North", "Order 1001", "1. Bolts", "Order 1002", "North total",
                                               "Region: South", "Order 1003", "South total", "Grand total"};
    size_t at = 0;
    for (const auto& s : sequence) {
        const size_t p = text.find(s, at);
        ASSERT_NE(p, std::string::npos) << s << " out of order";
        at = p;
    }
    EXPECT_GE(data.orderScrolls, 3);   // the cursor of the data set moved row by row
}

TEST(ReportLayouts, MasterRowsWithoutDetailsOnlyWhenAsked) {
    TempDir dir;
    OrderData data;
    std::ifstream in(layoutPath("master_detail.fr3"));
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string flag = " PrintIfDetailEmpty=\"True\"";
    ASSERT_NE(xml.find(flag), std::string::npos);
    xml.erase(xml.find(flag), flag.size());
    Report r;
    r.loadFromString(xml);
    auto b1 = r.bindDataSet("repOrders", data.orders);
    auto b2 = r.bindDataSet("repLines", data.lines);
    ASSERT_TRUE(r.prepare());
    r.exportToPdf(dir.path / "skip.pdf");
    const std::string text = pdfText(dir.path / "skip.pdf");
    EXPECT_NE(text.find("Order 1001"), std::string::npos);
    EXPECT_EQ(text.find("Order 1002"), std::string::npos) << text;   // it has no lines
    EXPECT_NE(text.find("North total 100.50 in 1 orders"), std::string::npos);
}

TEST(ReportLayouts, PageBreaksRepeatHeadersAndFooters) {
    TempDir dir;
    OrderData data(80);
    Report r;
    r.loadFromFile(layoutPath("master_detail.fr3"));
    auto b1 = r.bindDataSet("repOrders", data.orders);
    auto b2 = r.bindDataSet("repLines", data.lines);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "long.pdf";
    r.exportToPdf(pdf);
    const auto pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pageCount(pdf), static_cast<int>(pages.size()));
    const std::string total = std::to_string(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("Order"), std::string::npos);
        EXPECT_NE(pages[i].find("Amount"), std::string::npos) << "page header on page " << i + 1;
        EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1) + " of " + total), std::string::npos) << pages[i];
    }
    EXPECT_EQ(count(pdfText(pdf), "Orders of Default Co"), 1u);   // the title once, with the layout's variable
    EXPECT_NE(pages.back().find("Grand total 800.00"), std::string::npos);
    EXPECT_NE(pdfText(pdf).find("East total 400.00 in 40 orders"), std::string::npos);
}

TEST(ReportLayouts, EveryBandKindInItsPlace) {
    TempDir dir;
    MemoryDataSet master({"ID", "GRP", "NAME"}), detail({"MID", "ID", "ITEM"}), sub({"DID", "NOTE"});
    master.addRow({Value::number(1), Value::text("G1"), Value::text("alpha")});
    master.addRow({Value::number(2), Value::text("G1"), Value::text("beta")});
    master.addRow({Value::number(3), Value::text("G2"), Value::text("gamma")});
    detail.addRow({Value::number(1), Value::number(10), Value::text("a1")});
    detail.addRow({Value::number(1), Value::number(11), Value::text("a2")});
    detail.addRow({Value::number(3), Value::number(30), Value::text("c1")});
    sub.addRow({Value::number(11), Value::text("note-a2")});
    detail.setFilter([&](const MemoryDataSet& d, size_t row) { return compare(d.valueAt(row, "MID"), master.value("ID")) == 0; });
    sub.setFilter([&](const MemoryDataSet& d, size_t row) { return !detail.eof() && compare(d.valueAt(row, "DID"), detail.value("ID")) == 0; });
    Report r;
    r.loadFromFile(layoutPath("all_bands.fr3"));
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    auto b1 = r.bindDataSet("master", master);
    auto b2 = r.bindDataSet("detail", detail);
    auto b3 = r.bindDataSet("sub", sub);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "bands.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf, false);
    const std::vector<std::string> sequence = {
        "TITLE-BAND", "PAGE-HEADER 1", "COLUMN-HEADER", "GROUP G1", "MASTER alpha", "CHILD of alpha", "DETAIL a1",
        "DETAIL a2", "SUB note-a2", "MASTER beta", "CHILD of beta", "GROUP-END G1", "GROUP G2", "MASTER gamma",
        "DETAIL c1", "GROUP-END G2", "DATA-FOOTER", "SUMMARY lines=3", "PAGE-FOOTER 1"};
    size_t at = 0;
    for (const auto& s : sequence) {
        const size_t p = text.find(s, at);
        ASSERT_NE(p, std::string::npos) << s << " missing or out of order in\n" << text;
        at = p;
    }
}

TEST(ReportLayouts, PublicStyleLayoutPrintsWhatItCan) {
    TempDir dir;
    MemoryDataSet items({"CODE", "DESCRIPTION", "PRICE"});
    items.addRow({Value::text("A-1"), Value::text("Widget"), Value::number(1234.5)});
    items.addRow({Value::text("B-2"), Value::text("Gadget"), Value::number(10)});
    Report r;
    r.loadFromFile(layoutPath("public_style.fr3"));
    auto warned = [&](const std::string& what) {
        for (const auto& w : r.warnings()) if (w.find(what) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(warned("script ignored"));
    EXPECT_TRUE(warned("TfrxCrossView"));
    EXPECT_TRUE(warned("TfrxOleView"));
    EXPECT_TRUE(warned("dialog page"));
    EXPECT_TRUE(warned("MasterData1OnBeforePrint"));
    auto b = r.bindDataSet("items", items);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "public.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Sample Trading price list"), std::string::npos) << text;
    EXPECT_NE(text.find("A-1"), std::string::npos);    // a memo bound by DataField only
    EXPECT_NE(text.find("Widget"), std::string::npos);
    EXPECT_NE(text.find("1.234,50"), std::string::npos);   // the layout's own decimal separator
    EXPECT_NE(text.find("Items: 2 Sum: 1244.5"), std::string::npos) << text;
    EXPECT_EQ(text.find("cell"), std::string::npos);
}
