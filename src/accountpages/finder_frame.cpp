#include "accountpages/finder_frame.h"

#include "accountpages/grid_statement.h"
#include "library/account_access.h"
#include "library/display_formats.h"
#include "platform/data/query.h"

#include <Poco/String.h>

namespace {

using Kind = web::GridColumn::Kind;

const GridStatement kCustomers{
    .columns = "B.CCDesc, A.CustomerCode, A.CustomerDesc, A.Blocked",
    .from = "FROM CustomerMaster A LEFT OUTER JOIN CustomerCategories B ON B.CCCode = A.Category",
    .sqlNames = {{"Customer", "A.CustomerCode"}, {"CustDesc", "A.CustomerDesc"}, {"Category", "B.CCDesc"},
                 {"Blocked", "A.Blocked"}},
    .defaultOrder = "ORDER BY A.CustomerCode"};

const GridStatement kSuppliers{
    .columns = "B.SCDESC, A.SupplCode, A.SupplDesc, A.BLOCKED",
    .from = "FROM SUPPLIERMASTER A LEFT OUTER JOIN SUPPLIERCATEGORIES B ON B.SCCODE = A.CATEGORY",
    .sqlNames = {{"Supplier", "A.SupplCode"}, {"SupplDesc", "A.SupplDesc"}, {"SupplCategory", "B.SCDESC"},
                 {"SupplBlocked", "A.BLOCKED"}},
    .defaultOrder = "ORDER BY A.SUPPLCODE"};

const char* const kDocumentStatus = "CASE WHEN DocumentType > 100 then 'Not posted' else 'Posted' end";

GridStatement documents(const std::string& account, int type) {
    GridStatement st{
        .columns = std::string("DocumentNumber, ") + kDocumentStatus +
                   " as DocumentType, DocumentDate, CustomerCode, OrderNumber, ClosingDate, "
                   "FCurrTotal + FCurrTotalTax as DocumentTotal",
        .from = "FROM HISTORYHEADER",
        .sqlNames = {{"DocumentNo", "DocumentNumber"}, {"DocumentType", kDocumentStatus}, {"DocumentDate", "DocumentDate"},
                     {"ClosingDate", "ClosingDate"}, {"OrderNumber", "OrderNumber"},
                     {"DocumentTotal", "FCurrTotal + FCurrTotalTax"}},
        .defaultOrder = "ORDER BY DocumentNumber"};
    if (!account.empty()) st.where = "CustomerCode = :ACCOUNT";
    if (type != 0) st.where += std::string(st.where.empty() ? "" : " AND ") + "DocumentType in (:DOCTYPE, :DOCTYPENP)";
    return st;
}

// The statement with the access rule's condition added to its own.
GridStatement restricted(GridStatement st, const std::string& condition) {
    st.where = st.where.empty() ? condition : "(" + st.where + ") AND " + condition;
    return st;
}

std::string tick(data::Field f) { return !f.isNull() && f.asInteger() == 1 ? "1" : "0"; }

}  // namespace

TqorcrmFind::TqorcrmFind(web::Container* parent, std::string name)
    : web::Frame(parent, name),
      IWFrameRegion(this, name + "IWFrameRegion"),
      dlgqorFinder(&IWFrameRegion, name + "dlgqorFinder", "QOR CRM Finder"),
      regFinderTop(&dlgqorFinder, name + "regFinderTop"),
      btnSelect(&regFinderTop, name + "btnSelect", "Use selected", {}, web::Button::Mode::Async),
      btnClose(&regFinderTop, name + "btnClose", "Close", {}, web::Button::Mode::Async),
      gridFinder(&dlgqorFinder, name + "gridFinder", {}) {
    dlgqorFinder.setSize(987, 725);
    dlgqorFinder.setStyle("z-index:1000");
    regFinderTop.setCssClass("qor-finder-top");
    btnClose.onClick([this] { dlgqorFinder.close(); });
    btnSelect.onClick([this] {
        dlgqorFinder.close();
        if (useSelected_) useSelected_();
    });
    gridFinder.setAlternatingRows(true);
    gridFinder.setPaging(web::DataGrid::Paging::Scroll, {100});
    gridFinder.setHeight(600);
    ApplyFinderType(fndCustomer);
}

void TqorcrmFind::ApplyFinderType(TFinderTypes value) {
    FFinderType = value;
    FAccount = Poco::trim(AccountNo);
    FDocumentType = DocumentType;
    switch (value) {
        case fndCustomer:
            gridFinder.setColumns({{.field = "Customer", .title = "Customer", .width = 80, .filterable = true},
                                   {.field = "CustDesc", .title = "Description", .width = 250, .filterable = true},
                                   {.field = "Category", .title = "Category", .width = 95, .filterable = true},
                                   {.field = "Blocked", .title = "Blocked", .width = 75, .kind = Kind::Check}});
            gridFinder.setStateCookie("grid_Customer_Finder");
            gridFinder.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) {
                if (dlgqorFinder.isOpen()) FillCustomers(r, a);
            });
            break;
        case fndSupplier:
            gridFinder.setColumns({{.field = "Supplier", .title = "Supplier", .width = 80, .filterable = true},
                                   {.field = "SupplDesc", .title = "Description", .width = 250, .filterable = true},
                                   {.field = "SupplCategory", .title = "Category", .width = 95, .filterable = true},
                                   {.field = "SupplBlocked", .title = "Blocked", .width = 75, .kind = Kind::Check}});
            gridFinder.setStateCookie("grid_Supplier_Finder");
            gridFinder.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) {
                if (dlgqorFinder.isOpen()) FillSuppliers(r, a);
            });
            break;
        case fndDocument:
            gridFinder.setColumns({{.field = "DocumentNo", .title = "Document No", .width = 80, .filterable = true},
                                   {.field = "DocumentType", .title = "Document status", .width = 90},
                                   {.field = "DocumentDate", .title = "Date", .width = 85},
                                   {.field = "ClosingDate", .title = "Closing Date", .width = 85},
                                   {.field = "OrderNumber", .title = "Order No.", .width = 120, .filterable = true},
                                   {.field = "DocumentTotal", .title = "Document total", .width = 90, .kind = Kind::Number}});
            gridFinder.setStateCookie("grid_Document_Finder");
            gridFinder.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) {
                if (dlgqorFinder.isOpen()) FillDocuments(r, a);
            });
            break;
    }
}

void TqorcrmFind::FillCustomers(const web::FetchRequest& r, web::FetchAnswer& a) {
    const AccessCondition access = AccessCondition::Customers(CustomerAccess::ForSession());
    const auto bindAccess = [&access](data::Query& q) { access.bind(q); };
    restricted(kCustomers, access.sql("A.CustomerCode")).answerFromAccounting(r, a, bindAccess, [](data::Query& q, web::FetchAnswer& out) {
        const std::string code = q["CustomerCode"].asString();
        out.add(code).cell("Customer", code).cell("CustDesc", q["CustomerDesc"].asString())
            .cell("Category", q["CCDesc"].asString()).cell("Blocked", tick(q["Blocked"]));
    });
}

void TqorcrmFind::FillSuppliers(const web::FetchRequest& r, web::FetchAnswer& a) {
    const AccessCondition access = AccessCondition::Suppliers();
    const auto bindAccess = [&access](data::Query& q) { access.bind(q); };
    restricted(kSuppliers, access.sql("A.SupplCode")).answerFromAccounting(r, a, bindAccess, [](data::Query& q, web::FetchAnswer& out) {
        const std::string code = q["SupplCode"].asString();
        out.add(code).cell("Supplier", code).cell("SupplDesc", q["SupplDesc"].asString())
            .cell("SupplCategory", q["SCDESC"].asString()).cell("SupplBlocked", tick(q["BLOCKED"]));
    });
}

void TqorcrmFind::FillDocuments(const web::FetchRequest& r, web::FetchAnswer& a) {
    // Documents belong to customers: only those of customers the user may see.
    const AccessCondition access = AccessCondition::Customers(CustomerAccess::ForSession());
    const GridStatement st = restricted(documents(FAccount, FDocumentType), access.sql("CustomerCode"));
    auto bindConditions = [this, &access](data::Query& q) {
        access.bind(q);
        if (!FAccount.empty()) q.param("ACCOUNT", FAccount);
        if (FDocumentType != 0) q.param("DOCTYPE", FDocumentType).param("DOCTYPENP", FDocumentType + 100);
    };
    st.answerFromAccounting(r, a, bindConditions, [](data::Query& q, web::FetchAnswer& out) {
        const std::string number = q["DocumentNumber"].asString();
        out.add(number).cell("DocumentNo", number).cell("DocumentType", q["DocumentType"].asString())
            .cell("DocumentDate", FormatShortDate(q["DocumentDate"].value())).cell("ClosingDate", FormatShortDate(q["ClosingDate"].value()))
            .cell("OrderNumber", q["OrderNumber"].asString())
            .cell("DocumentTotal", FormatThousands(q["DocumentTotal"].asDouble(), 2));
    });
}
