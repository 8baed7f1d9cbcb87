#include "activitypages/opportunity_from_products.h"

#include "library/accounting_lookups.h"
#include "library/accounting_routines.h"
#include "library/crm_lookups.h"
#include "library/currencies.h"
#include "library/prices_tax.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/text/utf8.h"
#include "platform/web/pages/page.h"
#include "session/session_state.h"
#include "records/opportunity_amounts.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <optional>
#include <vector>

namespace {

namespace sql {
constexpr const char* header = "SELECT * FROM OPPHEADER WHERE ID = :ID";
constexpr const char* lines = "SELECT * FROM OPPLINES WHERE PROJECTID = :ID";
constexpr const char* campaignProspect = "SELECT * FROM CMPPROSPECTS WHERE ID = :ID";
constexpr const char* campaignProducts = "SELECT * FROM CMPPRODUCTS WHERE CMPID = :CMPID ORDER BY LINEID";
constexpr const char* linkTask = "UPDATE TASKS SET OPPID = :OPPID WHERE NOTEID = :NOTEID";
constexpr const char* linkCampaignProspect = "UPDATE CMPPROSPECTS SET OPPHEADER = :OPPID WHERE ID = :ID";
}  // namespace sql

constexpr int kCustomer = 1, kProspect = 2, kSupplier = 3, kCampaign = 99;
constexpr int kInventoryLine = 4, kRemarkLine = 7;
constexpr int kDaysToClose = 30;
constexpr size_t kTitleLength = 50;

Poco::Logger& log() { return Poco::Logger::get("OpportunityFromProducts"); }

struct Product {
    std::string code, details, store, yourId;
    double qty = 0, price = 0;
};

// What the source gives the new opportunity; the rest is common.
struct Request {
    OppProductSource source;
    int opType = 0;
    std::string account, contactCode, salesCode, cmpId, title;
    data::Value userId;
    std::vector<Product> products;
    // The key of the source row that gets the new opportunity's key (task NOTEID, CMPPROSPECTS ID).
    std::string linkKey;
};

std::string Trimmed(const std::string& s) { return Poco::trim(s); }

// The line's values that the source's look-ups give.
struct LineLookups {
    bool inInventory = false;
    std::string unit, store;
    double cost = 0;
    data::Value taxCode;   // null: none could be read
};

LineLookups LookUp(OppProductSource source, const Product& p, const std::string& account,
                   const std::string& userStore) {
    LineLookups l;
    if (source == OppProductSource::DesktopTask) {
        auto& con = UserSession().conPastel;
        l.inInventory = PastelItemExists(con, p.code);
        data::Value unit, cost, tax;
        PastelItemField(con, "UnitSize", p.code, unit);
        l.unit = Trimmed(unit.asString());
        l.store = userStore;
        PastelStoreField(con, "CostThis13", p.code, l.store, cost);
        l.cost = cost.isNull() ? 0 : cost.asDouble();   // a store without a row for the item costs 0
        PastelItemField(con, "SalesTaxType", p.code, tax);
        if (!tax.isNull() && IsInteger(Trimmed(tax.asString()))) l.taxCode = std::stoi(Trimmed(tax.asString()));
    } else if (source == OppProductSource::TemplateTask) {
        l.inInventory = ItemExists(p.code);
        l.unit = GetInventoryField(p.code, "UnitSize");
        l.store = userStore;
        // A cost that is empty or no number counts as 0, as does a store without a row.
        double cost = 0;
        if (data::format::parseReal(Trimmed(GetStoreField(p.code, l.store, "CostThis13")), cost)) l.cost = cost;
        const std::string tax = Trimmed(GetInventoryField(p.code, "SalesTaxType"));
        if (IsInteger(tax)) l.taxCode = std::stoi(tax);
    } else {
        l.inInventory = !Trimmed(GetItemDescription(p.code)).empty();
        l.unit = GetItemUnitSize(p.code);
        l.store = p.store;
        l.cost = GetItemCost(p.code, l.store, 12, false);
        l.taxCode = GetItemTaxCode(account, p.code);
    }
    return l;
}

// The amount in the opportunity's currency, by the source's family of routines.
double Converted(OppProductSource source, int currency, double rate, double amount) {
    if (source == OppProductSource::DesktopTask) {
        if (currency <= 0) return amount;
        if (rate <= 0)
            throw web::UserError("The opportunity's currency " + std::to_string(currency) +
                                 " has no exchange rate for today; no sales opportunity was created.");
        return PastelConvertCurrency(UserSession().conPastel, currency, false, amount, rate);
    }
    const auto v = ConvertOppAmount(true, currency, rate, amount);
    if (!v)
        throw web::UserError("An amount could not be converted to the opportunity's currency " + std::to_string(currency) +
                             "; no sales opportunity was created.");
    return *v;
}

double TaxOn(OppProductSource source, const data::Value& taxCode, const numbers::Decimal& amount) {
    const int code = taxCode.isNull() ? 0 : taxCode.asInteger();
    if (source == OppProductSource::DesktopTask) return PastelTaxAmount(UserSession().conPastel, code, amount.toDouble());
    return CalcTaxAmount(code, amount.toDouble());
}

CreatedOpportunity CreateOpportunityFromProducts(const Request& r) {
    auto& s = UserSession();
    if (r.opType == kCampaign)
        throw web::UserError("A sales opportunity is made for a customer or a prospect, not for a campaign.");
    const bool fromTask = r.source != OppProductSource::Campaign;
    const bool desktop = r.source == OppProductSource::DesktopTask;
    const std::string key = fromTask ? NewGuidKey() : NewGuidString();

    OpenCRMConnection();
    data::Query header{s.qorcrm, sql::header, s.TransWriteSep};
    header.setUpdateTransaction(&s.TransWriteSep);
    header.setUpdateTable("OPPHEADER", "ID");
    header.setAutoCommit(false);
    data::Query lines{s.qorcrm, sql::lines, s.TransWriteSep};
    lines.setUpdateTransaction(&s.TransWriteSep);
    lines.setUpdateTable("OPPLINES", "ID");
    lines.setAutoCommit(false);

    if (s.TransWriteSep.active()) s.TransWriteSep.rollback();
    data::TransactionScope transaction{s.TransWriteSep};

    header.param("ID", key).open();
    if (!header.isEmpty())
        throw web::UserError("Sales Opportunity already exists with this ID" +
                             (r.source == OppProductSource::TemplateTask ? " " + header["REFERENCE"].asString() : std::string()));

    const data::Date today = data::Date::today();
    int currency = 0;
    double rate = 1;
    header.append();
    header["ID"] = key;
    header["STATUS"] = 1;
    header["OPTYPE"] = r.opType;
    header["ACCOUNT"] = r.account;
    header["CREATED"] = today;
    header["CLOSED"] = today.addDays(kDaysToClose);
    if (r.opType == kCustomer) {
        currency = GetCustomerCurrency(r.account);
        data::Timestamp today0;
        today0.date = today;
        rate = desktop ? PastelExchangeRate(s.conPastel, currency, today0) : GetExchangeRate(currency, data::Timestamp::now());
        header["CURRCODE"] = currency;
        header["EXCHRATE"] = rate;
    } else if (r.opType == kProspect) {
        header["CURRCODE"] = 0;
        header["EXCHRATE"] = 1;
    }
    header["NEXTACTION"] = today;
    header["CONTACTCODE"] = r.contactCode;
    std::string salesCode = r.salesCode;
    if (Trimmed(salesCode).empty() && GetCRMOption("defSalesCode") == "True") {
        if (r.opType == kCustomer) salesCode = GetDeliverySalesCode(r.account, "");
        else if (r.opType == kProspect) salesCode = GetProspectContactField(r.account, "", "SALESMAN");
    }
    if (fromTask || !salesCode.empty()) header["SALESCODE"] = salesCode;
    header["CMPID"] = r.cmpId;
    header["TITLE"] = text::utf8::left(r.title, kTitleLength);
    const std::string reference = GetNextOppNo();
    header["REFERENCE"] = reference;
    header["USERID"] = r.userId;
    header.post();

    // The lines, and the totals as the sums of their amounts in the home currency.
    std::string userStore;
    if (desktop) PastelUserStore(s.conPastel, s.CRMUser, userStore);
    else if (fromTask) userStore = GetUserStore();
    numbers::Decimal sales, costs;
    lines.param("ID", key).open();
    int lineNo = 0;
    for (const Product& p : r.products) {
        // A customer's own tax override applies to its lines only (a prospect's code may be a customer's).
        const LineLookups l = LookUp(r.source, p, r.opType == kCustomer ? r.account : std::string(), userStore);
        const numbers::Decimal qty = OppAmount(p.qty);
        const double foreignPrice = Converted(r.source, currency, rate, p.price);
        lines.append();
        lines["ID"] = r.source == OppProductSource::TemplateTask ? NewGuidKey() : NewGuidString();
        lines["PROJECTID"] = key;
        lines["LINENO"] = ++lineNo;
        lines["LINETYPE"] = l.inInventory ? kInventoryLine : kRemarkLine;
        lines["PRODUCT"] = p.code;
        lines["DESCRIPTION"] = p.details;
        lines["STORE"] = l.store;
        lines["QTY"] = p.qty;
        lines["UNIT"] = l.unit;
        lines["UNITPRICE"] = p.price;
        lines["FUNITPRICE"] = foreignPrice;
        lines["COSTPRICE"] = l.cost;
        lines["VAT"] = l.taxCode;
        lines["VATAMOUNT"] = TaxOn(r.source, l.taxCode, qty * OppAmount(p.price));
        lines["FVATAMOUNT"] = TaxOn(r.source, l.taxCode, qty * OppAmount(foreignPrice));
        for (const char* zero : {"DISCOUNT", "DISCOUNTAMOUNT", "FDISCOUNTAMOUNT"}) lines[zero] = 0;
        lines["LINEREF"] = p.yourId;
        sales = sales + OppAmount(p.price) * qty;
        costs = costs + OppAmount(l.cost) * qty;
        lines.post();
    }

    header.edit();
    header["SALES"] = sales.toDouble();
    header["COSTS"] = costs.toDouble();
    header["CURRSALE"] = Converted(r.source, currency, rate, sales.toDouble());
    header["CURRCOST"] = Converted(r.source, currency, rate, costs.toDouble());
    header.post();
    header.close();
    lines.close();

    // The source points at the new opportunity, in the same transaction.
    data::Query link{s.qorcrm, fromTask ? sql::linkTask : sql::linkCampaignProspect, s.TransWriteSep};
    link.param("OPPID", key).param(fromTask ? "NOTEID" : "ID", r.linkKey);
    if (link.execute() != 1)
        throw web::UserError(fromTask ? "The task is not stored yet: save it before creating a sales opportunity."
                                      : "The campaign's account was not found; no sales opportunity was created.");
    transaction.commit();
    log().information("Sales opportunity %s (%s) created from %s products", reference, key,
                      std::string(desktop ? "desktop task" : fromTask ? "task" : "campaign"));
    return {key, reference};
}

}  // namespace

namespace {

// Whether the session's current task may get an opportunity: not a supplier's, and not linked yet.
bool TaskTakesOpportunity() {
    auto& s = UserSession();
    auto& task = s.tblTasks;
    if (s.ContactType == kSupplier || !task.active() || (task.isEmpty() && !task.editing())) return false;
    return Trimmed(task["OPPID"].asString()).empty();
}

// The task variants: the session's current task and the products of `products` as it holds them.
CreatedOpportunity FromTaskProducts(OppProductSource source, data::Query& products) {
    auto& s = UserSession();
    auto& task = s.tblTasks;
    if (!TaskTakesOpportunity()) return {};
    if (!products.active()) products.open();
    if (products.editing()) products.post();   // a failure reaches the caller: nothing is created

    Request r{source};
    for (products.first(); !products.eof(); products.next()) {
        Product p;
        p.code = products["PRDCODE"].asString();
        p.details = products["PRDDETAILS"].asString();
        p.qty = products["PRDQTY"].asDouble();
        p.price = products["PRDPRICE"].asDouble();
        r.products.push_back(std::move(p));
    }
    if (r.products.empty()) return {};
    r.opType = s.ContactType;
    r.account = source == OppProductSource::DesktopTask ? s.CustomerNo : task["ACCOUNT"].asString();
    r.contactCode = task["CONTACTCODE"].asString();
    r.salesCode = task["SALESCODE"].asString();
    r.title = task["SUBJECT"].asString();
    r.userId = task["USERID"].value();
    r.linkKey = task["NOTEID"].asString();

    const CreatedOpportunity created = CreateOpportunityFromProducts(r);

    // The session's task follows the stored link; posting it stores its other pending edits too.
    try {
        if (!task.editing()) task.edit();
        task["OPPID"] = created.key;
        task.post();
    } catch (const std::exception& e) {
        records::logFailure("storing the task after linking it to sales opportunity " + created.reference, e);
    }
    return created;
}

}  // namespace

CreatedOpportunity CreateOpportunityFromTaskProducts() {
    auto& products = UserSession().tblTaskProduct;
    if (!TaskTakesOpportunity()) return {};
    if (products.active() && products.editing()) products.post();   // a failure reaches the caller
    products.close();   // read again: by item code, also the products added since it was opened
    products.open();
    return FromTaskProducts(OppProductSource::TemplateTask, products);
}

CreatedOpportunity CreateOpportunityFromDesktopTask(data::Query& products) {
    return FromTaskProducts(OppProductSource::DesktopTask, products);
}

CreatedOpportunity CreateOpportunityFromCampaignProducts(const std::string& campaignProspectId,
                                                         const std::string& campaignId) {
    auto& s = UserSession();
    Request r{OppProductSource::Campaign};

    OpenCRMConnection();
    data::Query prospect{s.qorcrm, sql::campaignProspect, s.TransDefault};
    prospect.param("ID", campaignProspectId).open();
    if (prospect.eof()) return {};
    r.opType = prospect["ACTTYPE"].asInteger();
    r.account = prospect["ACTCODE"].asString();
    r.contactCode = " ";
    r.cmpId = prospect["CMPID"].asString();
    r.title = GetCampaignTitle(r.cmpId);
    r.userId = prospect["USERID"].value();
    r.linkKey = prospect["ID"].asString();
    prospect.close();

    OpenCRMConnection();
    data::Query products{s.qorcrm, sql::campaignProducts, s.TransDefault};
    for (products.param("CMPID", campaignId).open(); !products.eof(); products.next()) {
        Product p;
        p.code = products["PRODUCT"].asString();
        p.details = products["PRODUCTTITLE"].asString();
        p.store = products["STOREID"].asString();
        p.qty = products["QTY01"].asDouble();
        p.price = products["UNITPRICE01"].asDouble();
        p.yourId = products["YOURID"].asString();
        r.products.push_back(std::move(p));
    }
    if (r.products.empty()) return {};
    return CreateOpportunityFromProducts(r);
}
