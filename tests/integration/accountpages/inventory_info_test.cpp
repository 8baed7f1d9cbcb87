// The inventory item page against a demo accounting database with one item of known figures:
// labels, picture, history with its stock total under both goods-received settings, stock per
// store, movement, prices and store details.
#include "accountpages/inventory_info_page.h"
#include "library/display_formats.h"
#include "platform/web/pages/session.h"
#include "settings/web_settings.h"
#include "support/crm_session.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// An empty page that SetUp sets as the application's login page; it has no controls of its own.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

// Builds the demo accounting data once for the whole suite. SetUp then gives each test a new
// application and session logged in as admin, so settings and session fields never pass from one
// test to the next. Database rows do stay, so a test that needs a parameter, as the history test
// does with useGrn, sets it itself.
class InventoryInfo : public testenv::CrmSessionTest {
protected:
    // Root of the picture files written in SetUpTestSuite. The images setting points at its "sub"
    // folder, not at this root, and TearDownTestSuite deletes the whole tree.
    static inline fs::path images;

    static void SetUpTestSuite() {
        // The accountingExecute calls below write into the databases this call makes for the
        // suite's name, so it must come first.
        CreateDatabases("inventory_info");
        // The category text holds "&" and "<" so the label test can tell stored text from escaped
        // output.
        accountingExecute("INSERT INTO InventoryCategory (ICCode, ICDesc) VALUES ('T01', 'Tools & <Test>')");
        // Figures picked to be checked: Blocked 1 shows as "Yes", and UserDefNum01 12.5 and
        // NettMass 1.25 come back as "12.5" and "1.25". The description carries HTML that must not
        // reach the rendered label.
        accountingExecute(
            "INSERT INTO Inventory (ItemCode, Description, Category, UnitSize, Picture, Blocked, BarCode, CommodityCode, "
            "UserDefText01, UserDefText02, UserDefText03, UserDefNum01, UserDefNum02, UserDefNum03, NettMass) VALUES "
            "('TST-INV', 'Widget <b>big</b> & co', 'T01', 'box', 'tst.png', 1, '6001234', '8471.30', "
            "'Brand', 'Red', '12 months', 12.5, 3, 0, 1.25)");
        // A second item with stock only in the main store ('   '), and a picture path whose "../"
        // climbs out of the images folder.
        accountingExecute("INSERT INTO Inventory (ItemCode, Description, Category, Picture) VALUES "
                          "('TST-ONE', 'Main store only', 'T01', '../outside.png')");
        // History: an invoice of 5 and a sales order of 4 in the main store, a goods received note of
        // 8 in store 002, and an unposted invoice that is not history yet.
        const char* lines[] = {
            "(3, 'IN0001', 1, 'TST-INV', 'ABE001', '2026-01-10', 5, 10.125, 123.456, '   ')",
            "(2, 'SO0001', 1, 'TST-INV', 'ABE001', '2026-01-12', 4, 10, 0, '   ')",
            "(7, 'GR0001', 1, 'TST-INV', 'ACM001', '2026-01-05', 8, 9.5, 76, '002')",
            "(103, 'IN0002', 1, 'TST-INV', 'ABE001', '2026-01-15', 2, 10, 20, '   ')",
        };
        // Each tuple is appended to one column list, so the values in every line above must keep
        // the order DocumentType, DocumentNumber, LinkNum and on to MultiStore.
        for (const char* l : lines)
            accountingExecute(std::string("INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, "
                                          "CustomerCode, DDate, Qty, CostPrice, DiscountAmount, MultiStore) VALUES ") + l);
        // Main store of TST-INV: 10 opening + 8 bought − 5 sold + (−1) adjusted gives the 12 the
        // stock table shows.
        accountingExecute("INSERT INTO MultiStoreTrn (ItemCode, StoreCode, InvGroup, OpeningQty, QtyBuyThis01, "
                          "QtySellThis01, QtyAdjustThis02) VALUES ('TST-INV', '   ', '001', 10, 8, 5, -1)");
        // Store 002 opening stock is 2 + 3 + 1 − 0.5 = 5.5 from the three Last figures. Period 1
        // buys 8, giving 13.5, and period 3 sells 2.25, giving 11.25. The prices, dates, levels
        // and CostThis13 feed the price and store-detail tables, where 100.12345, 115.1419675 and
        // 10.123456 are written at four decimals.
        accountingExecute(
            "INSERT INTO MultiStoreTrn (ItemCode, StoreCode, InvGroup, OpeningQty, QtyBuyLast, QtyAdjustLast, QtySellLast, "
            "QtyBuyThis01, QtySellThis03, AmtSellThis03, SellExcl01, SellIncl01, SellExcl10, SellIncl10, LastInvDate, "
            "LastPurchDate, LastPurchAmt, ReOrderLevel, MaximumLevel, CostThis13) VALUES ('TST-INV', '002', '002', 2, 3, "
            "1, 0.5, 8, 2.25, 1234.5678, 100.12345, 115.1419675, 90, 103.5, '2026-01-10', '2026-01-05', 80.5, 5, 20, "
            "10.123456)");
        // A batch of −1.5 for store 002, which the movement table lists and adds to stock on hand:
        // 11.25 + (−1.5) = 9.75 physical stock.
        accountingExecute("INSERT INTO unposted (ItemCode, StoreCode, BatchQty) VALUES ('TST-INV', '002', -1.5)");
        // TST-ONE's only stock row is an opening 7 in the main store, with no figures for any
        // other store.
        accountingExecute("INSERT INTO MultiStoreTrn (ItemCode, StoreCode, InvGroup, OpeningQty) VALUES ('TST-ONE', '   ', '001', 7)");
        // The user-defined title carries "<" to show that titles are escaped. The two regime names
        // label the price rows of the first and tenth price.
        accountingExecute("UPDATE InventoryParameters SET UserDefDesc02 = 'Colour <x>', RegimeDesc01 = 'Retail', "
                          "RegimeDesc10 = 'Premium'");

        // The process id keeps runs going on at the same time from sharing or deleting each
        // other's folder.
        images = fs::temp_directory_path() / ("inventory-info-images-" + std::to_string(::getpid()));
        // create_directories also makes the root, so the files below can be written into it.
        fs::create_directories(images / "sub");
        // Both files sit in the root, outside the configured "sub" folder; outside.png is the file
        // TST-ONE's "../outside.png" reaches from "sub".
        std::ofstream(images / "tst.png", std::ios::binary) << "\x89PNG-picture";
        std::ofstream(images / "outside.png", std::ios::binary) << "not to be served";
    }
    // remove_all also takes the file the picture test writes into "sub".
    static void TearDownTestSuite() { fs::remove_all(images); }

    // A new application for each test, with templates from the source tree and a cache folder for
    // each process.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("inventory-info-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        // The attached TIWUserSession holds the fields that open() and the pages use, such as
        // Inventory.
        session->attach(std::make_unique<TIWUserSession>());
        // Kept in a fixture member, so the scope lasts for the whole test instead of ending with
        // SetUp.
        scope = std::make_unique<web::SessionScope>(session.get());
        // The images folder without a trailing separator, and "sub" as the folder the outside
        // picture's "../" would leave.
        auto settings = std::make_shared<WebSettings>(*WebSettings::current());
        settings->WebItemImages = (images / "sub").string();
        WebSettings::publish(settings);
        // Every test opens pages as admin, so the login happens before any page is opened.
        login("admin");
    }

    // The page reads its item from the session, so Inventory is set before the move. The
    // dynamic_cast throws std::bad_cast if some other page, such as the login page, became active.
    Tcrminventoryinfo& open(const std::string& item) {
        UserSession().Inventory = item;
        session->moveToPage(web::pageClass<Tcrminventoryinfo>());
        return dynamic_cast<Tcrminventoryinfo&>(*session->activePage());
    }
    // Returns the label's raw text, without the escaping that rendering adds.
    static std::string label(web::Page& p, const char* name) {
        return dynamic_cast<web::Label&>(*p.findControl(name)).text();
    }
    // Writes the parameter straight into the database. Only pages opened after the call see it,
    // which is why the history test opens the page again after switching.
    static void useGrn(bool on) { accountingExecute(std::string("UPDATE CustSuppParameters SET UseGrn = ") + (on ? "1" : "0")); }
    static bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }
};

// The cases show that rounding to significant digits comes before rounding to decimals.
// 123456789.126 cut to 10 significant digits is 123456789.1, and only then is it written with 2
// decimals as "123456789.10". The value -0.004 rounds to zero and loses its sign.
TEST_F(InventoryInfo, FixedFiguresRoundToSignificantDigitsThenDecimals) {
    const struct { double v; int decimals, precision; const char* text; } cases[] = {
        {1234.5, 2, 10, "1234.50"},   {1000.005, 2, 10, "1000.01"}, {-0.004, 2, 10, "0.00"},
        {-5, 4, 15, "-5.0000"},       {0, 4, 10, "0.0000"},        {123456789.126, 2, 10, "123456789.10"},
        {115.1419675, 4, 10, "115.1420"},
    };
    // The value goes into the failure message so a failing case can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.v, c.decimals, c.precision), c.text) << c.v;
}

TEST_F(InventoryInfo, LabelsAndTitlesOfTheItem) {
    auto& page = open("TST-INV");
    EXPECT_EQ(label(page, "lblItem"), "TST-INV");
    EXPECT_EQ(label(page, "lblDescription"), "Widget <b>big</b> & co");
    EXPECT_EQ(label(page, "lblCategory"), "Tools & <Test>");
    EXPECT_EQ(label(page, "lblblocked"), "Yes");
    EXPECT_EQ(label(page, "lblBarcode"), "6001234");
    EXPECT_EQ(label(page, "lblunitsize"), "box");
    EXPECT_EQ(label(page, "lbluserdeftext03"), "12 months");
    EXPECT_EQ(label(page, "lbluserdefnum01"), "12.5");
    EXPECT_EQ(label(page, "lblcommodity"), "8471.30");
    EXPECT_EQ(label(page, "lblnettmass"), "1.25");
    // Labels are escaped when drawn, titles too.
    EXPECT_EQ(page.findControl("lblDescription")->render().str().find("<b>"), std::string::npos);
    EXPECT_EQ(page.unknownTag("ICDEF02").str(), "Colour &lt;x&gt;");

    // An unknown code still opens the page: the labels stay empty and the blocked flag reads "No".
    auto& missing = open("NO-SUCH-ITEM");
    EXPECT_EQ(label(missing, "lblItem"), "");
    EXPECT_EQ(label(missing, "lblblocked"), "No");
}

TEST_F(InventoryInfo, PictureOnlyFromTheImagesFolder) {
    // The setting names the folder without a trailing separator.
    std::ofstream(images / "sub" / "tst.png", std::ios::binary) << "\x89PNG-picture";
    // A picture inside the folder is sent inline as a base64 data URL, not as a link to the file.
    auto& page = open("TST-INV");
    const std::string url = dynamic_cast<web::Image&>(*page.findControl("itemimage")).url();
    EXPECT_EQ(url.rfind("data:image/png;base64,", 0), 0u) << url;
    // "../outside.png" exists, but outside the folder: no picture.
    auto& outside = open("TST-ONE");
    EXPECT_EQ(dynamic_cast<web::Image&>(*outside.findControl("itemimage")).url(), "");
}

TEST_F(InventoryInfo, HistoryRowsAndTheStockTotalFollowTheGoodsReceivedSetting) {
    useGrn(true);
    auto& page = open("TST-INV");
    // The total is summed while INVENTORYPRODUCTS renders. Read first, it is still zero, so the
    // history must be rendered before the total is read.
    EXPECT_EQ(page.unknownTag("HISTORYSTOCK").str(), "0.0000");   // before the history is rendered
    const std::string html = page.unknownTag("INVENTORYPRODUCTS").str();
    // Dates in the server's short date format.
    const auto day = [](int d) { return FormatShortDate({2026, 1, d}); };
    // Figures are written at two decimals, so cost 10.125 shows as 10.13 and discount 123.456 as
    // 123.46. The IN0002 line of type 103 has no row.
    const std::string expected =
        " <tr>\r\n  <td>Invoice</td>\r\n  <td>IN0001</td>\r\n  <td>   </td>\r\n  <td>" + day(10) + "</td>\r\n"
        "  <td style=\"text-align:right\">5.00</td>\r\n  <td style=\"text-align:right\">10.13</td>\r\n"
        "  <td style=\"text-align:right\">123.46</td>\r\n </tr>\r\n"
        // a sales order: an empty type cell, and it moves no stock
        " <tr>\r\n  <td></td>\r\n  <td>SO0001</td>\r\n  <td>   </td>\r\n  <td>" + day(12) + "</td>\r\n"
        "  <td style=\"text-align:right\">4.00</td>\r\n  <td style=\"text-align:right\">10.00</td>\r\n"
        "  <td style=\"text-align:right\">0.00</td>\r\n </tr>\r\n"
        " <tr>\r\n  <td>GRN</td>\r\n  <td>GR0001</td>\r\n  <td>002</td>\r\n  <td>" + day(5) + "</td>\r\n"
        "  <td style=\"text-align:right\">8.00</td>\r\n  <td style=\"text-align:right\">9.50</td>\r\n"
        "  <td style=\"text-align:right\">76.00</td>\r\n </tr>\r\n";
    EXPECT_EQ(html, expected);
    // With the setting on: the invoice gives −5, the sales order 0 and the goods received note +8,
    // for a total of 3.
    EXPECT_EQ(page.unknownTag("HISTORYSTOCK").str(), "3.0000");

    // With the setting off, the goods received row is dropped and the total is −5 from the invoice
    // alone.
    useGrn(false);
    auto& without = open("TST-INV");
    const std::string rows = without.unknownTag("INVENTORYPRODUCTS").str();
    EXPECT_FALSE(has(rows, "GR0001"));
    EXPECT_EQ(without.unknownTag("HISTORYSTOCK").str(), "-5.0000");
}

TEST_F(InventoryInfo, StockSignsOfTheDocumentTypes) {
    // The signs the history total uses. Types 3, 2 and 7 of the history lines above fall in the
    // first, second and third groups.
    for (int t : {3, 5, 9}) EXPECT_EQ(HistoryStockSign(t), -1) << t;
    for (int t : {1, 2, 6}) EXPECT_EQ(HistoryStockSign(t), 0) << t;
    for (int t : {4, 7, 8, 10, 11, 16, 22}) EXPECT_EQ(HistoryStockSign(t), 1) << t;
}

TEST_F(InventoryInfo, StockMovementPricesAndStoreDetailsPerStore) {
    auto& page = open("TST-INV");
    // Store 002 shows 11.25, the closing balance traced in the movement rows below, next to the
    // main store's 12.
    EXPECT_EQ(page.unknownTag("INVENTORYSTOCK").str(),
              "<tr>\r\n<td>Main Warehouse</td>\r\n<td style=\"text-align:right\">12</td>\r\n</tr>\r\n"
              "<tr>\r\n<td>Durban Branch</td>\r\n<td style=\"text-align:right\">11.25</td>\r\n</tr>\r\n");

    const std::string movement = page.unknownTag("INVENTORYMOVEMENT").str();
    // The pieces the expected rows are built from: a right-aligned figure cell, a cell end, and
    // the store cell for 002.
    const std::string r = "<td style=\"text-align:right\">", e = "</td>\r\n", s = "<td>002</td>\r\n";
    const std::string nb = "<td>&nbsp;</td>\r\n";
    EXPECT_EQ(movement.find("<td>   </td>"), std::string::npos);   // the main store has no movement rows
    // Opening stock 5.5 sits in the fourth figure column, which carries the running balance.
    EXPECT_TRUE(has(movement, "<tr>\r\n" + s + "<td>Opening Stock</td>\r\n" + nb + nb + nb + r + "5.5000" + e + nb + "</tr>"));
    // Period 1: the 8 in the first column moves the balance from 5.5 to 13.5.
    EXPECT_TRUE(has(movement, "<tr>\r\n" + s + "<td>1</td>\r\n" + r + "8.0000" + e + r + "0.0000" + e + r + "0.0000" + e +
                                  r + "13.5000" + e + r + "0.0000" + e + "</tr>"));
    // Period 3: the 2.25 in the third column brings the balance to 11.25, with 1234.5678 in the
    // last column.
    EXPECT_TRUE(has(movement, "<tr>\r\n" + s + "<td>3</td>\r\n" + r + "0.0000" + e + r + "0.0000" + e + r + "2.2500" + e +
                                  r + "11.2500" + e + r + "1234.5678" + e + "</tr>"));
    EXPECT_TRUE(has(movement, "<td>Stock on hand</td>\r\n" + nb + nb + nb + r + "11.2500" + e));
    EXPECT_TRUE(has(movement, "<td>unposted</td>\r\n" + nb + nb + nb + r + "-1.5000" + e));
    // Physical stock is stock on hand plus the unposted quantity: 11.25 + (−1.5).
    EXPECT_TRUE(has(movement, "<td>Physical stock</td>\r\n" + nb + nb + nb + r + "9.7500" + e));
    // A row of seven empty cells.
    EXPECT_TRUE(has(movement, "<tr>\r\n" + nb + nb + nb + nb + nb + nb + nb + "</tr>"));

    const std::string prices = page.unknownTag("INVENTORYPRICE").str();
    // 100.12345 and 115.1419675 are written at four decimals, and the regime names from
    // InventoryParameters label the rows.
    EXPECT_TRUE(has(prices, "<tr>\r\n" + s + "<td>Retail</td>\r\n" + r + "100.1235" + e + r + "115.1420" + e + "</tr>"));
    EXPECT_TRUE(has(prices, "<tr>\r\n" + s + "<td>Premium</td>\r\n" + r + "90.0000" + e + r + "103.5000" + e + "</tr>"));
    // The main store has no price rows.
    EXPECT_EQ(prices.find("<td>   </td>"), std::string::npos);

    const auto day = [](int d) { return FormatShortDate({2026, 1, d}); };   // in the server's short date format
    // Store details for 002: the last invoice and last purchase dates, 80.5, re-order 5 and
    // maximum 20 written without decimals, and CostThis13 at four decimals.
    EXPECT_EQ(page.unknownTag("INVENTORYINFO").str(),
              "<tr>\r\n" + s + "<td>Slow movers</td>\r\n<td>" + day(10) + "</td>\r\n<td>" + day(5) + "</td>\r\n" + r + "80.5000" + e +
                  r + "5" + e + r + "20" + e + r + "10.1235</td> \r\n</tr>\r\n");
}

// With no rows for another store, the movement, price and detail tags render nothing at all.
TEST_F(InventoryInfo, AnItemOfTheMainStoreOnlyHasOnlyItsStockRow) {
    auto& page = open("TST-ONE");
    EXPECT_EQ(page.unknownTag("INVENTORYSTOCK").str(),
              "<tr>\r\n<td>Main Warehouse</td>\r\n<td style=\"text-align:right\">7</td>\r\n</tr>\r\n");
    EXPECT_EQ(page.unknownTag("INVENTORYMOVEMENT").str(), "");
    EXPECT_EQ(page.unknownTag("INVENTORYPRICE").str(), "");
    EXPECT_EQ(page.unknownTag("INVENTORYINFO").str(), "");
}

}  // namespace
