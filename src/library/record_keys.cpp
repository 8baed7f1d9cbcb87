/*
 * Makes record keys and running numbers, and proposes free codes. Each running number goes through
 * TakeRunningNumber, which gives every attempt its own transaction on the session's CRM
 * connection. The callback there reads the counter and writes its IncrementCode successor with a
 * guarded UPDATE. The number is committed when that UPDATE hits one row, and the attempt is rolled
 * back and repeated when it hits none. Code proposals build a stem from the name, and FirstFree
 * tries the stem plus 001 to 999 through a single query that is closed and reopened for each
 * candidate.
 */
#include "library/record_keys.h"

#include "library/accounting_lookups.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>
#include <Poco/UTF8String.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace {

namespace sql {
constexpr const char* oppNoRead = "SELECT QUOTENO, OPPNO FROM DEFAULTNUMBERS ORDER BY QUOTENO ROWS 1";
// Matches only while OPPNO still holds the value read, so a session that moved the counter in
// between leaves zero rows updated.
constexpr const char* oppNoTake = "UPDATE DEFAULTNUMBERS SET OPPNO = :NEWNO WHERE QUOTENO = :QUOTENO AND OPPNO = :OLDNO";
// A NULL OPPNO never equals :OLDNO in SQL, so a counter that was never set needs its own IS NULL
// form.
constexpr const char* oppNoTakeNull = "UPDATE DEFAULTNUMBERS SET OPPNO = :NEWNO WHERE QUOTENO = :QUOTENO AND OPPNO IS NULL";
constexpr const char* oppNoFirst = "INSERT INTO DEFAULTNUMBERS (QUOTENO, OPPNO) VALUES (1, :NEWNO)";
constexpr const char* taskRefRead = "SELECT MAINID, SUBID, TASKREFNO FROM TASKCODES WHERE MAINID = :MAINID AND SUBID = :SUBID";
constexpr const char* taskRefTake =
    "UPDATE TASKCODES SET TASKREFNO = :NEWNO WHERE MAINID = :MAINID AND SUBID = :SUBID AND TASKREFNO = :OLDNO";
constexpr const char* prospectCode = "SELECT CODE FROM PROSPECTS WHERE CODE = :CODE";
constexpr const char* customerCode = "SELECT CustomerCode from CustomerMaster where CustomerCode = :Code";
constexpr const char* contactCode = "SELECT CODE FROM PROSPECTCONTACT WHERE CODE = :CODE AND CONTACTCODE = :CONTACTCODE";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

// How often a counter is read again after another session changed it between our read and write.
constexpr int kCounterAttempts = 200;

// Takes a running number: `take` reads the counter and tries to replace it, all in the transaction
// it is given; it answers the number taken, or nothing when another session changed the counter
// first. Each attempt commits or rolls back its own transaction; an update conflict of the
// database counts as "changed first".
std::string TakeRunningNumber(const char* what, const std::function<std::optional<std::string>(data::Transaction&)>& take) {
    OpenCRMConnection();
    auto& s = CurrentSession();
    std::string lastError;
    for (int attempt = 0; attempt < kCounterAttempts; ++attempt) {
        // A fresh transaction for each attempt, so a lost race never carries locks or stale reads
        // into the next attempt.
        data::Transaction t{s.qorcrm};
        try {
            t.start();
            std::optional<std::string> taken = take(t);
            if (taken) {
                t.commit();
                return *taken;
            }
            t.rollback();
        } catch (const data::Error& e) {
            // A lock conflict or a key taken by a concurrent insert: read again. Anything else
            // fails the same way on the next attempt and is reported below.
            if (t.active()) t.rollback();
            lastError = e.what();
        }
    }
    // Reached after 200 attempts. lastError holds the last database error seen; when every attempt
    // only lost the race it is empty, and the message ends in a plain full stop.
    log().error(std::string("no ") + what + " could be taken: " + lastError);
    throw data::Error(std::string("The next ") + what + " could not be taken" +
                      (lastError.empty() ? std::string(".") : ": " + lastError));
}

}  // namespace

std::string NewGuidString() {
    // A random UUID whose hexadecimal text is upper-cased.
    return Poco::toUpper(Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
}

std::string NewGuidKey() {
    std::string key = NewGuidString();
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    return key;
}

std::string IncrementCode(const std::string& code) {
    if (Poco::trim(code).empty()) return "1";
    std::string prefix, digits;
    // Digits are gathered wherever they stand. "A1B2" gives prefix "AB" and number "12", so the
    // successor is "AB13".
    for (char c : code) (c >= '0' && c <= '9' ? digits : prefix) += c;

    const size_t width = std::min<size_t>(digits.size(), 9);
    int64_t limit = 0;
    for (size_t i = 0; i < width; ++i) limit = limit * 10 + 9;

    int64_t number = 0;
    if (!digits.empty()) {
        // Read as a 32-bit signed integer; a longer digit string gives 0.
        int64_t value = 0;
        bool fits = true;
        for (char c : digits) {
            value = value * 10 + (c - '0');
            if (value > INT32_MAX) { fits = false; break; }
        }
        // "ABC999" reads 999 and gives 1000, which the check below finds wider than limit 999.
        number = fits ? value + 1 : 0;
    }
    bool wrap = false;
    // A code with no digits also wraps: "ABC" gives width 0 and number 1, so the result is "ABD1"
    // with no padding.
    if (width == 0 || number > limit) {
        number = 1;
        wrap = true;
    }
    std::string text = std::to_string(number);
    if (text.size() < width) text.insert(0, width - text.size(), '0');

    // A wrap with a blank prefix only restarts the number: "999" gives "001".
    if (!wrap || Poco::trim(prefix).empty()) return prefix + text;

    // The prefix advances like an odometer from its last character.
    long carry = long(prefix.size()) - 1;
    for (long i = long(prefix.size()) - 1; i >= 0; --i) {
        char& c = prefix[size_t(i)];
        if (i == carry) {
            if (c == 'Z') {
                c = 'A';
                carry = i - 1;
            } else if (c >= 'A' && c < 'Z') {
                ++c;
            } else {
                c = 'A';
            }
        }
        // Any byte above 'Z', such as a lower-case letter or a UTF-8 byte, becomes 'A' and moves
        // the carry to its left neighbour. A carry left of index 0 ends the loop and is lost, so
        // "ZZ9" gives "AA1".
        if (static_cast<unsigned char>(c) > 'Z') {
            c = 'A';
            carry = i - 1;
        }
    }
    return prefix + text;
}

std::string GetNextOppNo() {
    auto& s = CurrentSession();
    return TakeRunningNumber("opportunity number", [&s](data::Transaction& t) -> std::optional<std::string> {
        // Only the row with the lowest QUOTENO is used as the counter.
        data::Query read{s.qorcrm, sql::oppNoRead, t};
        read.open();
        if (read.eof()) {
            read.close();
            data::Query first{s.qorcrm, sql::oppNoFirst, t};
            // The empty table is seeded with the successor "000000002" while "000000001" is handed
            // out.
            first.param("NEWNO", IncrementCode("000000001")).execute();   // a concurrent insert fails on the key
            return std::string("000000001");
        }
        const int quoteNo = read["QUOTENO"].asInteger();
        // NULL is tested before the text is read, because the text alone cannot tell NULL from a
        // stored value.
        const bool none = read["OPPNO"].isNull();
        const std::string current = read["OPPNO"].asString();
        read.close();
        data::Query take{s.qorcrm, none ? sql::oppNoTakeNull : sql::oppNoTake, t};
        take.param("NEWNO", IncrementCode(current)).param("QUOTENO", quoteNo);
        if (!none) take.param("OLDNO", current);
        // Zero rows means another session changed OPPNO after the read, and the whole attempt is
        // repeated.
        if (take.execute() != 1) return std::nullopt;
        return current;
    });
}

std::string GetNextTaskRefNo(int mainId, int subId) {
    auto& s = CurrentSession();
    return TakeRunningNumber("task reference number", [&](data::Transaction& t) -> std::optional<std::string> {
        data::Query read{s.qorcrm, sql::taskRefRead, t};
        read.param("MAINID", mainId).param("SUBID", subId).open();
        // An empty string still counts as taken, so the attempt commits with nothing written and
        // the caller gets a blank number.
        if (read.eof()) return std::string();
        const std::string current = read["TASKREFNO"].asString();
        read.close();
        if (Poco::trim(current).empty()) return std::string();
        data::Query take{s.qorcrm, sql::taskRefTake, t};
        take.param("NEWNO", IncrementCode(current)).param("MAINID", mainId).param("SUBID", subId).param("OLDNO", current);
        if (take.execute() != 1) return std::nullopt;
        return current;
    });
}

namespace {

// The name without the 30 characters that a code may not hold (blanks kept).
std::string WithoutCodeMarks(const std::string& name) {
    static const std::string marks = "^&*%$\"!()_-+=[{]}:;@'~#<,>.?/";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // The pound sign is the two-byte UTF-8 sequence C2 A3, and both bytes are skipped.
        if (name.compare(i, 2, "\xC2\xA3") == 0) {   // the pound sign
            ++i;
            continue;
        }
        if (marks.find(name[i]) == std::string::npos) out += name[i];
    }
    return out;
}

// The first three characters (not bytes) of the text, upper-cased.
std::string CodeStem(const std::string& text) {
    size_t end = 0;
    // Only lead bytes count as characters, because continuation bytes (10xxxxxx) are stepped over.
    // "Éco Ltd" therefore gives "ÉCO", a stem of four bytes.
    for (int chars = 0; chars < 3 && end < text.size(); ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return Poco::UTF8::toUpper(text.substr(0, end));
}

std::string ThreeDigits(int n) {
    const std::string digits = std::to_string(n);
    // For n=7 this pads two zeros to give "007". From 1000 up the count is negative and nothing is
    // added.
    return PadStr("0", digits, 3 - int(digits.size()), true);
}

std::string FirstFree(const std::string& stem, const std::function<bool(const std::string&)>& taken) {
    // A name made only of marks gives an empty stem, so the candidates are the bare "001" to
    // "999".
    for (int n = 1; n <= 999; ++n) {
        const std::string candidate = stem + ThreeDigits(n);
        if (!taken(candidate)) return candidate;
    }
    return {};
}

}  // namespace

std::string NewProspectCode(const std::string& name, bool* accountingUnreadable) {
    if (accountingUnreadable) *accountingUnreadable = false;
    const std::string stem = CodeStem(WithoutCodeMarks(name));
    // Unreadable customers would make every code count as taken: stop before walking them all.
    try {
        // A single probe on the accounting connection tells whether the customer table can be read
        // at all, before 999 candidates are each checked against it.
        data::Query probe;
        SetPastelConnection(probe);
        probe.setSql(sql::customerCode);
        probe.param("Code", stem).open();
    } catch (const std::exception& e) {
        log().warning("no prospect code proposed, the accounting customers cannot be read: " + std::string(e.what()));
        if (accountingUnreadable) *accountingUnreadable = true;
        return {};
    }
    OpenCRMConnection();
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, sql::prospectCode, s.TransDefault};
    return FirstFree(stem, [&q](const std::string& code) {
        // The query is closed before it is given a new parameter and reopened for the next
        // candidate.
        q.close();
        q.param("CODE", code).open();
        // A code held by either PROSPECTS or the accounting customers is taken.
        return !q.eof() || CustomerExists(code);
    });
}

std::string NewCustomerCode(const std::string& name) {
    std::string compact = name;
    // The blanks are removed before the stem is cut, so "A B Co" gives stem "ABC" here, where
    // NewProspectCode would give "A B".
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    const std::string stem = CodeStem(WithoutCodeMarks(compact));
    data::Query q;
    SetPastelConnection(q);
    q.setSql(sql::customerCode);
    return FirstFree(stem, [&q](const std::string& code) {
        q.close();
        q.param("Code", code).open();
        return !q.eof();
    });
}

std::string NewProspectContactCode(const std::string& prospectCode) {
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, sql::contactCode, s.TransDefault};
    return FirstFree("", [&](const std::string& code) {
        q.close();
        q.param("CODE", prospectCode).param("CONTACTCODE", code).open();
        return !q.eof();
    });
}

std::string PadStr(const std::string& pad, const std::string& text, int count, bool left) {
    const std::string padding = ReplicateStr(pad, count);
    const std::string trimmed = Poco::trim(text);
    return left ? padding + trimmed : trimmed + padding;
}

std::string ReplicateStr(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

bool IsInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // The digits may reach INT32_MAX+1 so that "-2147483648" is accepted. Stopping here also
        // keeps value far from int64 overflow.
        if (value > int64_t(INT32_MAX) + 1) return false;
    }
    // A positive value is held to INT32_MAX. A sign with no digits was already refused above, and
    // so is any trailing blank.
    return negative || value <= INT32_MAX;
}
