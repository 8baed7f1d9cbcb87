/*
 * Reads the contact row of an account from one of four sources. It renders the row as an escaped
 * HTML card, returns one column, tests that the row exists, or fetches columns of many main
 * contacts at once. sourceOf maps account type and contact code to a Source. openContact then
 * picks the statement, inserts the column list, chooses the accounting or CRM connection, binds
 * the codes and opens the query. Column names from callers pass through CheckedColumnName before
 * they enter any statement text.
 */
#include "library/contact_card.h"

#include "library/crm_lookups.h"
#include "library/key_lookup.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

// The four sources; %s is the column list.
namespace sql {
// openContact replaces the first %s with the column list, so each of these four statements needs
// exactly one.
constexpr const char* customerContact =
    "SELECT %s from DeliveryAddresses where CustomerCode = :CODE and custDelivCode = :CONTACTCODE";
constexpr const char* prospectContact = "SELECT %s from ProspectContact where Code = :CODE and ContactCode = :CONTACTCODE";
constexpr const char* supplierContact = "SELECT %s from SupplierContact where CODE = :CODE and ContactCode = :CONTACTCODE";
constexpr const char* supplierAccount = "SELECT %s from SupplierMaster where SupplCode = :CODE";

// The main contact of many accounts: %c is the column list, %s the list of codes.
constexpr const char* customerMainContacts =
    "SELECT CustomerCode, %c from DeliveryAddresses where custDelivCode = '' and CustomerCode IN (%s)";
constexpr const char* prospectMainContacts = "SELECT Code, %c from ProspectContact where ContactCode = '' and Code IN (%s)";
constexpr const char* supplierAccounts = "SELECT SupplCode, %c from SupplierMaster where SupplCode IN (%s)";

// Every list yields the names Contact, Telephone, Fax, Cell and Email in some order. The Cellphone
// aliases let GetContactHTML read "Cell" from any source.
constexpr const char* customerCardColumns = "Contact, Telephone, Fax, cell, Email";
constexpr const char* prospectCardColumns = "Contact, Telephone, Cellphone as Cell, Fax, Email";
constexpr const char* supplierContactCardColumns = "Contact, Telephone, CellPhone as Cell, Fax, Email";
constexpr const char* supplierAccountCardColumns = "Email, Contact, Telephone, Cellphone as Cell, Fax";
}  // namespace sql

enum class Source { None, Customer, Prospect, SupplierContact, SupplierAccount };

// A supplier with a blank code, after trimming, reads the supplier account itself. A customer with
// a blank code still reads DeliveryAddresses. Any other type gives None, which every caller checks
// before opening.
Source sourceOf(int accountType, const std::string& contactCode) {
    switch (accountType) {
    case kAccountCustomer: return Source::Customer;
    case kAccountProspect: return Source::Prospect;
    case kAccountSupplier:
        return Poco::trim(contactCode).empty() ? Source::SupplierAccount : Source::SupplierContact;
    default: return Source::None;
    }
}

// Opens the contact row of the source with the given column list (code-chosen text).
void openContact(data::Query& q, Source source, const std::string& columns, const std::string& accountCode,
                 const std::string& contactCode) {
    auto& s = CurrentSession();
    // Every source other than the first three falls to the supplier account statement.
    const char* statement = source == Source::Customer          ? sql::customerContact
                            : source == Source::Prospect        ? sql::prospectContact
                            : source == Source::SupplierContact ? sql::supplierContact
                                                                : sql::supplierAccount;
    std::string text = statement;
    // The std::string find/replace pair swaps only the first "%s" for the given column text.
    text.replace(text.find("%s"), 2, columns);
    // Accounting sources go through conPastel, with SetPastelConnection called after the SQL is
    // set. The CRM sources use the session's default transaction.
    if (source == Source::Customer || source == Source::SupplierAccount) {
        q.setConnection(s.conPastel);
        q.setSql(text);
        SetPastelConnection(q);
    } else {
        q.setConnection(s.qorcrm);
        q.setSql(text);
        q.setTransaction(&s.TransDefault);
    }
    q.param("CODE", accountCode);
    // The supplier account statement has no :CONTACTCODE placeholder, so that parameter is bound
    // only for the other sources.
    if (source != Source::SupplierAccount) q.param("CONTACTCODE", contactCode);
    q.open();
}

const char* cardColumns(Source source) {
    switch (source) {
    case Source::Customer: return sql::customerCardColumns;
    case Source::Prospect: return sql::prospectCardColumns;
    case Source::SupplierContact: return sql::supplierContactCardColumns;
    default: return sql::supplierAccountCardColumns;
    }
}

}  // namespace

web::Html GetContactHTML(const std::string& accountCode, const std::string& contactCode, int accountType) {
    auto& s = CurrentSession();
    // TaskAccount is set before the type check, so it changes even when no card is built.
    s.TaskAccount = accountCode;
    const Source source = sourceOf(accountType, contactCode);
    if (source == Source::None) return {};

    data::Query q;
    openContact(q, source, cardColumns(source), accountCode, contactCode);
    // The five names match the aliases of every card column list, whichever source was opened.
    const auto value = [&q](const char* name) { return Poco::trim(q[name].asString()); };
    const std::string contact = value("Contact"), phone = value("Telephone"), fax = value("Fax"),
                      cell = value("Cell"), email = value("Email");

    std::string card = ContactCardMarkup(contact, phone, fax, cell, email);
    card += "\r\n";

    // TaskEmail takes the Email value untrimmed, unlike the card.
    s.TaskEmail = q["Email"].asString();
    return web::raw(std::move(card));
}

std::string ContactLink(const char* scheme, const std::string& value) {
    // Only the value is escaped; the scheme comes from code. The href and the visible text use
    // escapes for their own places.
    return "<a href=\"" + std::string(scheme) + web::escapeAttr(value) + "\">" + web::escapeHtml(value) + "</a>";
}

std::string ContactCardMarkup(const std::string& contact, const std::string& phone, const std::string& fax,
                              const std::string& cell, const std::string& email) {
    return "Contact: " + web::escapeHtml(contact) + "<br/>Phone: " + ContactLink("tel:", phone) +
           "<br/>Fax: " + ContactLink("tel:", fax) + "<br/>Cell: " + ContactLink("tel:", cell) +
           "<br/>Email: " + ContactLink("mailto:", email);
}

bool ContactExists(const std::string& accountCode, const std::string& contactCode, int accountType) {
    const Source source = sourceOf(accountType, contactCode);
    if (source == Source::None) return false;
    try {
        data::Query q;
        // A constant column makes presence the only result. Any failure, including the open, is
        // logged and reported as false.
        openContact(q, source, "1 AS FOUND", accountCode, contactCode);
        return !q.eof();
    } catch (const std::exception& e) {
        Poco::Logger::get("library").warning("ContactExists: " + std::string(e.what()));
        return false;
    }
}

std::string GetContactField(const std::string& accountCode, const std::string& contactCode, int accountType,
                            const std::string& column) {
    const Source source = sourceOf(accountType, contactCode);
    if (source == Source::None) return {};
    data::Query q;
    // Only one column is selected, hence field(0). Unlike ContactExists, this catches nothing, so
    // a rejected name or a failed open reaches the caller.
    openContact(q, source, CheckedColumnName(column), accountCode, contactCode);
    return q.field(0).asString();
}

std::map<std::string, std::vector<std::string>> GetMainContactFields(const std::vector<std::string>& accountCodes,
                                                                     int accountType,
                                                                     const std::vector<std::string>& columns) {
    // With an empty contact code, the supplier type maps to SupplierAccount, which uses
    // supplierAccounts keyed by SupplCode.
    const Source source = sourceOf(accountType, "");
    if (source == Source::None || columns.empty()) return {};
    std::string list;
    // Names are joined with ", ": {"Email", "Fax"} gives "Email, Fax". Each name is checked first.
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + CheckedColumnName(c);
    std::string statement = source == Source::Customer   ? sql::customerMainContacts
                            : source == Source::Prospect ? sql::prospectMainContacts
                                                         : sql::supplierAccounts;
    // Only %c is filled here; %s stays in the text for LookUpByKeys, which fills it with the
    // codes.
    statement.replace(statement.find("%c"), 2, list);
    auto& s = CurrentSession();
    data::Query q;
    // Prospects are the only CRM source in the batch form; customers and suppliers both read
    // accounting tables.
    if (source == Source::Prospect) {
        q.setConnection(s.qorcrm);
        q.setTransaction(&s.TransDefault);
    } else {
        q.setConnection(s.conPastel);
        SetPastelConnection(q);
    }
    std::map<std::string, std::vector<std::string>> out;
    // Each value of a row is turned into text in column order under its account code.
    for (auto& [code, values] : LookUpByKeys(q, statement, accountCodes)) {
        std::vector<std::string>& texts = out[code];
        for (const auto& v : values) texts.push_back(v.asString());
    }
    return out;
}
