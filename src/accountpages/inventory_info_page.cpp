/*
 * Builds the read-only page for the session's current inventory item. The create step fills the
 * labels and the picture from the item query. The template engine then calls the tag handler,
 * which answers each table tag by running one query on the accounting connection and rendering its
 * rows as table-row markup. RenderInventory and the HISTORYSTOCK tag share FStock: the history
 * table totals signed quantities into it and the stock tag only prints it, so the template has to
 * place the history table before the stock figure. The movement, price and store tables all read
 * the same per-store query and skip the main store's row.
 */
#include "accountpages/inventory_info_page.h"

#include "accountpages/info_format.h"
#include "accountpages/info_page_parts.h"
#include "accountpages/inventory_list_page.h"
#include "corepages/main_menu.h"
#include "library/accounting_lookups.h"
#include "library/display_formats.h"
#include "settings/paths.h"
#include "platform/data/query.h"
#include "settings/web_settings.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Base64Encoder.h>
#include <Poco/String.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
namespace sql {
// Left outer join, so an item with no matching category is still found and its category comes back
// empty.
constexpr const char* item =
    "SELECT A.ItemCode, A.Description, A.BarCode, A.Blocked, A.UnitSize, A.UserDefText01, A.UserDefText02,\n"
    "A.UserDefText03, A.UserDefNum01, A.UserDefNum02, A.UserDefNum03, A.CommodityCode, A.NettMass, B.ICDesc,\n"
    "A.picture From Inventory A Left Outer Join InventoryCategory B on A.Category = B.ICCode\n"
    "Where A.Itemcode = :ITEM";

// Ordered by store and then by date, so each store's lines come together in date order.
constexpr const char* history =
    "select DocumentType, DocumentNumber, CustomerCode, DDate, CostPrice, Qty, DiscountAmount, Multistore from historyLines \n"
    "where ItemCode = :ITEM and DocumentType <= 100 \n"
    "Order by Multistore,DDate ";

// SUM13("X") expands at compile time to "(X01 + X02 + ... + X13)", the total of the thirteen
// period columns. The macros are undefined after the queries so their names do not leak into the
// rest of the file.
#define SUM13(f)                                                                                             \
    "(" f "01 + " f "02 + " f "03 + " f "04 + " f "05 + " f "06 + " f "07 + " f "08 + " f "09 + " f "10 + " f \
    "11 + " f "12 + " f "13)"
// Stock on hand is the opening quantity, plus this year's purchases and adjustments, less this
// year's sales over all thirteen periods, plus last year's net movement. For example, opening 10,
// purchases 5, adjustments -1, sales 3 and no last-year movement give 11.
#define STOCK_ON_HAND                                                                                          \
    "A.OpeningQty + " SUM13("A.QtyBuyThis") " + " SUM13("A.QtyAdjustThis") " - " SUM13("A.QtySellThis")       \
    " + A.QtyBuyLast + A.QtyAdjustLast - A.QtySellLast"

// The inner join lists a store row only when its code exists in MultiStore.
constexpr const char* stock =
    "SELECT A.ItemCode, B.Description, " STOCK_ON_HAND " as StockOnHand\n"
    "from MultiStoreTrn A Inner Join MultiStore B on A.StoreCode = B.StoreCode\n"
    "where A.itemcode = :ITEM";

// COLS10("X") lists X01 to X10 separated by commas; COLS13 adds X11 to X13.
#define COLS10(f) f "01, " f "02, " f "03, " f "04, " f "05, " f "06, " f "07, " f "08, " f "09, " f "10"
#define COLS13(f) COLS10(f) ", " f "11, " f "12, " f "13"

// InventoryGroups is keyed by InvGroup, the column MultiStoreTrn refers to.
constexpr const char* stores =
    "SELECT A.StoreCode, A.InvGroup, A.LastInvDate, A.LastPurchDate, A.LastPurchAmt, A.ReOrderLevel, A.MaximumLevel,\n"
    COLS10("A.SellExcl") ", " COLS10("A.SellIncl") ", A.CostThis13,\n"
    COLS13("A.QtyBuyThis") ",\n" COLS13("A.QtyAdjustThis") ",\n" COLS13("A.QtySellThis") ",\n"
    COLS13("A.AmtSellThis") ", B.Description,\n"
    "A.QtyBuyLast + A.QtyAdjustLast - A.QtySellLast + A.OpeningQty as OpeningStk,\n"
    STOCK_ON_HAND " as StockOnHand\n"
    "from MultiStoreTrn A Left Outer Join InventoryGroups B on A.InvGroup = B.InvGroup\n"
    "where A.ItemCode = :ITEM";

#undef COLS13
#undef COLS10
#undef STOCK_ON_HAND
#undef SUM13
}  // namespace sql

// Pads to two digits to build column names: 3 gives "03" and 12 gives "12", so "QtyBuyThis" +
// two(3) names QtyBuyThis03.
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// An empty cell; the spacer rows are built from it so that they keep each table's column count.
const std::string nbsp = "<td>&nbsp;</td>";

// The content type of a picture the page shows, by its extension; empty for any other file.
std::string pictureType(const std::filesystem::path& file) {
    // Lowercased so that ".JPG" and ".jpg" match alike.
    const std::string ext = Poco::toLower(file.extension().string());
    if (ext == ".bmp") return "image/bmp";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    return {};
}

// The picture as a data address for the image control; empty when it cannot be read.
std::string pictureUrl(const std::string& file) {
    // Files over 8 MiB are refused before reading, since the whole file ends up inside the page as
    // text.
    constexpr std::uintmax_t kMaxPicture = 8 * 1024 * 1024;
    const std::string type = pictureType(file);
    std::error_code ec;
    // The error-code overload makes a missing or unreadable file give an empty result rather than
    // an exception.
    const auto size = std::filesystem::file_size(file, ec);
    if (type.empty() || ec || size > kMaxPicture) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << "data:" << type << ";base64,";
    Poco::Base64Encoder enc(out);
    // Line length zero keeps the base64 text on one line, because a data address must not contain
    // line breaks.
    enc.rdbuf()->setLineLength(0);
    enc << in.rdbuf();
    // close() writes the final padded group of characters; reading the stream before it would drop
    // the last bytes.
    enc.close();
    return out.str();
}

// The store query's rows that stand for a store of their own: the main store (a blank code) is
// left out of the movement, price and store-detail tables.
template <class Row>
void forEachStore(data::Query& q, Row row) {
    // Consumes the query to its end; a code made only of blanks trims to empty and so counts as
    // the main store.
    for (; !q.eof(); q.next())
        if (!Poco::trim(q["StoreCode"].asString()).empty()) row(q);
}

}  // namespace

// Types 3, 5 and 9 reduce stock, types 1, 2 and 6 leave it unchanged, and any other type,
// including an unknown one, adds to it.
int HistoryStockSign(int documentType) {
    switch (documentType) {
    case 3: case 5: case 9: return -1;
    case 1: case 2: case 6: return 0;
    default: return 1;
    }
}

// Types 1 and 2 and any unknown type get an empty name, so the row still has its type cell.
const char* HistoryTypeName(int documentType) {
    switch (documentType) {
    case 3: return "Invoice";
    case 4: return "Credit";
    case 5: return "Debit";
    case 6: return "Purchase Order";
    case 7: return "GRN";
    case 8: return "Purchase Invoice";
    case 9: return "Return";
    case 10: return "Purchase Dr";
    case 11: return "Inventory Journal";
    case 12: return "Manf FG";
    case 13: return "Manf Comp";
    case 14: return "Unmanf FG";
    case 15: return "Unmanf Comp";
    case 16: return "Count Variance";
    case 17: case 18: case 19: return "Manf Cost";
    case 20: case 21: case 22: return "Unmanf Cost";
    default: return "";
    }
}

// The search button goes back to the inventory list page.
Tcrminventoryinfo::Tcrminventoryinfo(web::PageContext& ctx)
    : ClassicPage(ctx, "crminventoryinfo.html"),
      btnsearch(this, "btnsearch", "Find Inventory", [] { UserSession().MoveToPage<Tcrminventory>(); }) {
    setTitle("CRM Inventory Info");
}

// Reads the item named by the session's Inventory key. When no such item exists the labels keep
// their initial text, so Blocked shows "No".
void Tcrminventoryinfo::IWAppFormCreate() {
    data::Query q;
    SetPastelConnection(q);
    q.setSql(sql::item);
    q.param("ITEM", UserSession().Inventory).open();
    if (q.eof()) return;
    lblItem.setText(q["ItemCode"].asString());
    lblCategory.setText(q["ICDesc"].asString());
    lblDescription.setText(q["Description"].asString());
    lblBarcode.setText(q["BarCode"].asString());
    // Any nonzero Blocked value counts as blocked.
    lblblocked.setText(q["Blocked"].asInteger() != 0 ? "Yes" : "No");
    lblunitsize.setText(q["UnitSize"].asString());
    lbluserdeftext01.setText(q["UserDefText01"].asString());
    lbluserdeftext02.setText(q["UserDefText02"].asString());
    lbluserdeftext03.setText(q["UserDefText03"].asString());
    lbluserdefnum01.setText(PlainNumber(q["UserDefNum01"].asDouble()));
    lbluserdefnum02.setText(PlainNumber(q["UserDefNum02"].asDouble()));
    lbluserdefnum03.setText(PlainNumber(q["UserDefNum03"].asDouble()));
    lblcommodity.setText(q["CommodityCode"].asString());
    lblnettmass.setText(PlainNumber(q["NettMass"].asDouble()));
    // The picture only from the images folder, by a name that stays inside it.
    const std::string file = FileInsideFolder(WebSettings::current()->WebItemImages, Poco::trim(q["picture"].asString()));
    // An empty name or a file outside the folder leaves the image unset; a file that cannot be
    // encoded sets an empty address.
    if (!file.empty()) itemimage.setUrl(pictureUrl(file));
}

// Tags 1 to 3 ask for the titles of the user-defined text fields and tags 4 to 6 for those of the
// numeric ones, in the order of the labels. An unknown tag renders as nothing.
web::Html Tcrminventoryinfo::tolvtemplatesUnknownTag(const std::string& tag) {
    if (tag == "INVENTORYPRODUCTS") return RenderInventory();
    // Only prints FStock. It is current only if INVENTORYPRODUCTS was rendered earlier on the same
    // page; otherwise it shows 0 or the figure from an earlier rendering.
    if (tag == "HISTORYSTOCK") return web::Html(FormatFixed(FStock, 4, 15));
    if (tag == "ICDEF01") return web::Html(GetInventoryUserTitle(1));
    if (tag == "ICDEF02") return web::Html(GetInventoryUserTitle(2));
    if (tag == "ICDEF03") return web::Html(GetInventoryUserTitle(3));
    if (tag == "ICNUMDEF01") return web::Html(GetInventoryUserTitle(4));
    if (tag == "ICNUMDEF02") return web::Html(GetInventoryUserTitle(5));
    if (tag == "ICNUMDEF03") return web::Html(GetInventoryUserTitle(6));
    if (tag == "INVENTORYSTOCK") return RenderInventoryStock();
    if (tag == "INVENTORYINFO") return RenderstoreInfo();
    if (tag == "INVENTORYPRICE") return RenderPrice();
    if (tag == "INVENTORYMOVEMENT") return RenderMovement();
    return {};
}

web::Html Tcrminventoryinfo::RenderInventory() {
    // Reset first so that each rendering totals only its own rows.
    FStock = 0;
    const bool useGrn = GetUseGrn();
    data::Query q;
    SetPastelConnection(q);
    q.setSql(sql::history);
    q.param("ITEM", UserSession().Inventory).open();
    const auto td = [](const std::string& text) { return "  " + Cell(text); };
    const auto right = [](const std::string& text) { return "  " + RightCell(text); };
    TagLines out;
    for (; !q.eof(); q.next()) {
        const int type = q["DocumentType"].asInteger();
        // Only one of type 7 and type 8 is shown and counted, chosen by GetUseGrn, so the two
        // kinds of receipt document are not both counted.
        if ((type == 8 && useGrn) || (type == 7 && !useGrn)) continue;
        out.line(" <tr>");
        out.line(td(HistoryTypeName(type)));   // empty for quotations and sales orders: the columns stay in line
        out.line(td(q["DocumentNumber"].asString()));
        out.line(td(q["Multistore"].asString()));
        out.line(td(ShortDate(q["DDate"].value())));
        const double qty = q["Qty"].asDouble();
        out.line(right(FormatFixed(qty, 2)));
        out.line(right(FormatFixed(q["CostPrice"].asDouble(), 2)));
        std::string discount;
        // A discount value that cannot be read as a number is shown as zero instead of failing the
        // whole table.
        try {
            discount = FormatFixed(q["DiscountAmount"].asDouble(), 2);
        } catch (const std::exception&) {
            discount = "0.000";
        }
        out.line(right(discount));
        out.line(" </tr>");
        // Rows skipped above add nothing. For example, a type 7 row of 10, a type 3 row of 4 and a
        // type 6 row of 5 leave FStock at 10 - 4 + 0 = 6.
        FStock += qty * HistoryStockSign(type);
    }
    return out.html();
}

// Renders one row per row of the stock query, showing the store name and the stock on hand from
// the query's formula.
web::Html Tcrminventoryinfo::RenderInventoryStock() {
    data::Query q;
    SetPastelConnection(q);
    q.setSql(sql::stock);
    q.param("ITEM", UserSession().Inventory).open();
    TagLines out;
    for (; !q.eof(); q.next()) {
        out.line("<tr>");
        out.line(Cell(Poco::trim(q["Description"].asString())));
        out.line(RightCell(PlainNumber(q["StockOnHand"].asDouble())));
        out.line("</tr>");
    }
    return out.html();
}

namespace {
// Opens the per-store query for the session's item. The movement, price and store tables each open
// their own copy, because forEachStore consumes it.
data::Query& openStores(data::Query& q) {
    SetPastelConnection(q);
    q.setSql(sql::stores);
    return q.param("ITEM", UserSession().Inventory).open();
}
}  // namespace

// Each store gets seven-column rows: its opening stock, the thirteen periods, then stock on hand,
// unposted and physical stock, and finally a blank spacer row.
web::Html Tcrminventoryinfo::RenderMovement() {
    data::Query q;
    openStores(q);
    TagLines out;
    const auto fixed4 = [](double v) { return RightCell(FormatFixed(v, 4)); };
    forEachStore(q, [&](data::Query& r) {
        const std::string item = UserSession().Inventory;
        const std::string storeCode = r["StoreCode"].asString();
        const std::string store = Cell(storeCode);
        // Summary rows put the value in the sixth column, under the running balance of the period
        // rows, and fill the other columns with empty cells to keep seven.
        const auto summary = [&](const char* caption, double value) {
            out.line("<tr>").line(store).line(Cell(caption));
            out.line(nbsp).line(nbsp).line(nbsp).line(fixed4(value)).line(nbsp);
            out.line("</tr>");
        };
        const double opening = r["OpeningStk"].asDouble();
        summary("Opening Stock", opening);
        // Starts from OpeningStk, which holds the opening quantity plus last year's net movement,
        // so after period 13 the running balance matches the query's StockOnHand. For example,
        // opening 10, then buy 5, adjust -1 and sell 3 in period 1 gives 11.
        double running = opening;
        for (int n = 1; n <= 13; ++n) {
            const double buy = r["QtyBuyThis" + two(n)].asDouble();
            const double adjust = r["QtyAdjustThis" + two(n)].asDouble();
            const double sell = r["QtySellThis" + two(n)].asDouble();
            running = running + buy + adjust - sell;
            out.line("<tr>").line(store).line(Cell(std::to_string(n)));
            out.line(fixed4(buy)).line(fixed4(adjust)).line(fixed4(sell)).line(fixed4(running));
            out.line(fixed4(r["AmtSellThis" + two(n)].asDouble()));
            out.line("</tr>");
        }
        const double onHand = r["StockOnHand"].asDouble();
        // Physical stock adds the unposted quantity for this item and store to the posted stock on
        // hand.
        const double unposted = GetUnpostedQty(item, storeCode);
        summary("Stock on hand", onHand);
        summary("unposted", unposted);
        summary("Physical stock", onHand + unposted);
        out.line("<tr>");
        // Seven empty cells separate one store's block from the next.
        for (int i = 0; i < 7; ++i) out.line(nbsp);
        out.line("</tr>");
    });
    return out.html();
}

web::Html Tcrminventoryinfo::RenderPrice() {
    data::Query q;
    openStores(q);
    std::array<std::string, 10> regimes;
    // The ten price-regime names are read once, not once for each store.
    for (int n = 1; n <= 10; ++n) regimes[n - 1] = GetPriceRegimeDesc(n);
    TagLines out;
    forEachStore(q, [&](data::Query& r) {
        const std::string store = Cell(r["StoreCode"].asString());
        // Ten rows per store, one per regime, each with its exclusive and inclusive selling price.
        for (int n = 1; n <= 10; ++n) {
            out.line("<tr>").line(store).line(Cell(regimes[n - 1]));
            out.line(RightCell(FormatFixed(r["SellExcl" + two(n)].asDouble(), 4)));
            out.line(RightCell(FormatFixed(r["SellIncl" + two(n)].asDouble(), 4)));
            out.line("</tr>");
        }
        // Four empty cells, the width of a price row, separate the stores.
        out.line("<tr>").line(nbsp).line(nbsp).line(nbsp).line(nbsp).line("</tr>");
    });
    return out.html();
}

// Renders one eight-column row per store. Dates go through ShortDate, the purchase amount and the
// last column use four decimals, and the levels go through PlainNumber.
web::Html Tcrminventoryinfo::RenderstoreInfo() {
    data::Query q;
    openStores(q);
    TagLines out;
    forEachStore(q, [&](data::Query& r) {
        out.line("<tr>").line(Cell(r["StoreCode"].asString()));
        out.line(Cell(r["Description"].asString()));
        out.line(Cell(ShortDate(r["LastInvDate"].value())));
        out.line(Cell(ShortDate(r["LastPurchDate"].value())));
        out.line(RightCell(FormatFixed(r["LastPurchAmt"].asDouble(), 4)));
        out.line(RightCell(PlainNumber(r["ReOrderLevel"].asDouble())));
        out.line(RightCell(PlainNumber(r["MaximumLevel"].asDouble())));
        out.line(RightCell(FormatFixed(r["CostThis13"].asDouble(), 4)) + " ");
        out.line("</tr>");
    });
    return out.html();
}
