/*
 * Gathers account codes by type and then reads their names in batches, so a list needs a few
 * statements instead of one look-up per row. want() queues trimmed codes whose type has a
 * statement and whose name is not yet known. fetch() first records an empty name for every queued
 * code, then runs one statement per chunk of at most kChunk bound codes and overwrites the names
 * of the rows found. name() reads only that map. Customer and supplier chunks go to the accounting
 * connection and a failure is logged. Prospect and campaign chunks go to the CRM connection and a
 * failure propagates.
 */
#include "library/account_names.h"

#include "library/crm_lookups.h"
#include "platform/data/query.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <vector>

namespace {
namespace sql {
// Each statement ends with "IN (" and gets its list of bound codes.
constexpr const char* customerNames = "SELECT CustomerCode, CustomerDesc FROM CustomerMaster WHERE CustomerCode IN (";
constexpr const char* supplierNames = "SELECT SupplCode, SupplDesc FROM SupplierMaster WHERE SupplCode IN (";
constexpr const char* prospectNames = "SELECT CODE, NAME FROM PROSPECTS WHERE CODE IN (";
constexpr const char* campaignTitles = "SELECT ID, TITLE FROM CMPHEADER WHERE ID IN (";
}  // namespace sql

// Codes per statement: well inside the parameter limits of both database engines.
constexpr std::size_t kChunk = 200;

// Trailing blanks are dropped both when codes are queued and when rows come back, so "C001  " and
// "C001" are the same key.
std::string codeOf(const std::string& code) { return Poco::trimRight(code); }

// A null statement marks a type that has no name look-up; want() ignores codes of such a type.
const char* statementOf(int accountType) {
    switch (accountType) {
    case kAccountCustomer: return sql::customerNames;
    case kAccountProspect: return sql::prospectNames;
    case kAccountSupplier: return sql::supplierNames;
    case kAccountCampaign: return sql::campaignTitles;
    default: return nullptr;
    }
}

// Runs the statement for the codes and hands each (code, name) row to `found`.
template <class Found>
void runChunk(data::Query& q, const char* statement, const std::vector<std::string>& codes, Found found) {
    std::string text = statement;
    // Placeholders are named C0, C1, ... in the order of the codes, for example ":C0, :C1, :C2"
    // for three codes, matching the parameters bound on the next lines.
    for (std::size_t i = 0; i < codes.size(); ++i) text += (i ? ", :C" : ":C") + std::to_string(i);
    q.setSql(text + ")");
    for (std::size_t i = 0; i < codes.size(); ++i) q.param("C" + std::to_string(i), codes[i]);
    // Row codes are trimmed the same way as in want(), so the found callback writes to the keys
    // that fetch() seeded.
    for (q.open(); !q.eof(); q.next()) found(codeOf(q.field(0).asString()), q.field(1).asString());
    q.close();
}

}  // namespace

void AccountNames::want(int accountType, const std::string& code) {
    const std::string c = codeOf(code);
    // The set under each type also folds repeated codes, so a code wanted on many rows is bound
    // only once.
    if (c.empty() || !statementOf(accountType) || names_.contains({accountType, c})) return;
    wanted_[accountType].insert(c);
}

void AccountNames::fetch() {
    auto& s = CurrentSession();
    for (auto& [type, codes] : wanted_) {
        std::vector<std::string> all(codes.begin(), codes.end());
        // Seeding an empty name makes a code with no matching row count as fetched, so a later
        // want() does not queue it again.
        for (const auto& c : all) names_.try_emplace({type, c});  // a missing account stays empty
        const bool accounting = type == kAccountCustomer || type == kAccountSupplier;
        auto found = [this, type = type](const std::string& code, const std::string& name) { names_[{type, code}] = name; };
        // The codes are walked in slices of kChunk; for example, 450 codes give slices 0..199,
        // 200..399 and 400..449, which is three statements.
        for (std::size_t at = 0; at < all.size(); at += kChunk) {
            const std::vector<std::string> chunk(all.begin() + at, all.begin() + std::min(all.size(), at + kChunk));
            if (!accounting) {
                // The CRM path has no try block: an error leaves fetch() before the clear below,
                // so wanted_ still holds the queued codes.
                OpenCRMConnection();
                data::Query q{s.qorcrm, {}, s.TransDefault};
                runChunk(q, statementOf(type), chunk, found);
                continue;
            }
            try {
                data::Query q{s.conPastel};
                SetPastelConnection(q);
                runChunk(q, statementOf(type), chunk, found);
            } catch (const std::exception& e) {
                Poco::Logger::get("library").warning(std::string("account names of type ") + std::to_string(type) +
                                                     ": " + e.what());
            }
        }
    }
    // Reached only when no CRM chunk threw.
    wanted_.clear();
}

const std::string& AccountNames::name(int accountType, const std::string& code) const {
    // A static empty string lets name() return a reference that stays valid for accounts it does
    // not know.
    static const std::string none;
    auto it = names_.find({accountType, codeOf(code)});
    return it == names_.end() ? none : it->second;
}
