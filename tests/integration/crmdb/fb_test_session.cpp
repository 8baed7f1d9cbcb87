/*
 * Wraps one Firebird attachment for the tests through the OO API. The constructor logs in with a
 * user name, a password and the UTF8 connection character set. Each run executes one statement in
 * a transaction of its own and returns every column as text or NULL. Statements use :NAME
 * parameters, which positionalSql turns into ? markers bound by name from the Param list; execute
 * asks the server to convert parameters and most columns to text, and run's row reader decodes
 * that buffer. Ref releases each interface on scope exit, every FbException is rethrown as
 * FbError, and budgetArray reads one budget array as doubles through a slice.
 */
#include "fb_test_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include <firebird/Interface.h>

#include "budget_values.h"

using namespace Firebird;

namespace crmdbtest {
namespace {

// Character set ids given to text parameters and converted columns: raw bytes for a Param marked
// octets, UTF8 otherwise.
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;

// Owns one interface pointer and gives it up on reset or destruction. Interfaces that have
// release() get release(), the rest get dispose(), chosen at compile time. take() drops ownership
// without releasing; the code calls it only after a detach, close or commit has succeeded. If one
// of those calls throws, the Ref still releases the object during unwinding.
template <class T>
class Ref {
public:
    explicit Ref(T* p = nullptr) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset(T* p = nullptr) {
        if (p_) {
            if constexpr (requires(T* t) { t->release(); }) p_->release();
            else p_->dispose();
        }
        p_ = p;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T* take() { return std::exchange(p_, nullptr); }

private:
    T* p_;
};

IMaster* master() { return fb_get_master_interface(); }

// Formats the status vector into at most 2048 bytes of text. The code after a leading isc_arg_gds
// becomes FbError's code, and 0 is used when the vector starts any other way.
[[noreturn]] void rethrow(const FbException& e) {
    char text[2048];
    master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    const ISC_STATUS* v = e.getStatus()->getErrors();
    throw FbError(text, v && v[0] == isc_arg_gds ? static_cast<long>(v[1]) : 0);
}

std::string upper(std::string s) {
    // ASCII upper-casing byte by byte; the cast to unsigned char keeps bytes above 127 out of
    // toupper's negative-argument case.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Replaces each :NAME outside single quotes with ? and records NAME upper-cased in order, so a
// name used twice is recorded and bound twice. A colon counts only when a letter or underscore
// follows it. For example, "WHERE A = :id AND B = 'x:y'" gives "WHERE A = ? AND B = 'x:y'" with
// names {ID}. A doubled quote '' flips the quoted flag twice, leaving it unchanged.
std::pair<std::string, std::vector<std::string>> positionalSql(const std::string& sql) {
    std::string out;
    std::vector<std::string> names;
    bool quoted = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == ':' && i + 1 < sql.size() &&
            (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            size_t j = i + 1;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
            names.push_back(upper(sql.substr(i + 1, j - i - 1)));
            out += '?';
            // Setting i to j - 1 makes the loop's ++i resume at the first character after the
            // name.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return {out, names};
}

// The asked name is matched upper-cased against the column aliases, and the first match wins. An
// unknown column throws runtime_error, and a row past the end throws out_of_range from vector::at.
const Value& Result::at(size_t r, const std::string& column) const {
    const auto it = std::find(columns.begin(), columns.end(), upper(column));
    if (it == columns.end()) throw std::runtime_error("no column " + column);
    return rows.at(r).at(static_cast<size_t>(it - columns.begin()));
}

// A NULL throws instead of reading as 0. The text is parsed with stod, so text that is not a
// number throws invalid_argument.
double Result::number(size_t r, const std::string& column) const {
    const Value& v = at(r, column);
    if (!v) throw std::runtime_error("column " + column + " is NULL");
    return std::stod(*v);
}

// Holds the status wrapper that every call of the session shares, and the attachment. The
// destructor detaches and swallows any error, because a destructor must not throw. If the detach
// fails, the Ref releases the attachment afterwards; the status is disposed in either case.
struct FbTestSession::Impl {
    ThrowStatusWrapper status{master()->getStatus()};
    Ref<IAttachment> att;
    ~Impl() {
        if (att.get()) {
            try {
                att->detach(&status);
                att.take();
            } catch (...) {
            }
        }
        status.dispose();
    }
};

// Builds a DPB with the user, the password and the UTF8 connection character set, then attaches
// through the dispatcher. A refused login surfaces as FbError with the server's code. The builder
// and the provider are released when the try block ends, whether or not the attach succeeded.
FbTestSession::FbTestSession(const std::string& database, const std::string& user, const std::string& password)
    : impl_(std::make_unique<Impl>()) {
    auto* st = &impl_->status;
    try {
        Ref<IXpbBuilder> dpb(master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(st, isc_dpb_user_name, user.c_str());
        dpb->insertString(st, isc_dpb_password, password.c_str());
        dpb->insertString(st, isc_dpb_lc_ctype, "UTF8");
        Ref<IProvider> provider(master()->getDispatcher());
        impl_->att.reset(provider->attachDatabase(st, database.c_str(), dpb->getBufferLength(st), dpb->getBuffer(st)));
    } catch (const FbException& e) {
        rethrow(e);
    }
}

FbTestSession::~FbTestSession() = default;

namespace {

using RowReader = std::function<void(IMessageMetadata*, const unsigned char*)>;

// Prepares and runs one statement in the given transaction: parameters bound as text (converted
// by the server), text columns read as they are, blobs and arrays left as they are, every other
// column converted to text by the server. Returns the column aliases.
std::vector<std::string> execute(IAttachment* att, ITransaction* tra, ThrowStatusWrapper* st, const std::string& sql,
                                 const std::vector<Param>& params, const RowReader& onRow) {
    const auto [text, names] = positionalSql(sql);
    // Prepared in dialect 3, with the output metadata fetched along with the prepare.
    Ref<IStatement> stmt(att->prepare(st, tra, 0, text.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));

    Ref<IMessageMetadata> inMeta;
    std::vector<unsigned char> in;
    // Every marker becomes VARYING text of its value's length, with a minimum of 1 so that a NULL
    // or empty value still declares a valid length. The server then converts that text to the type
    // the statement expects.
    if (!names.empty()) {
        Ref<IMessageMetadata> described(stmt->getInputMetadata(st));
        Ref<IMetadataBuilder> b(described->getBuilder(st));
        std::vector<const Param*> bound;
        for (unsigned i = 0; i < names.size(); ++i) {
            // Each marker finds its Param by upper-cased name, and the first match wins. Unused
            // Params are ignored, and a missing one throws before the statement runs.
            const auto p = std::find_if(params.begin(), params.end(),
                                        [&](const Param& x) { return upper(x.name) == names[i]; });
            if (p == params.end()) throw std::runtime_error("no value for parameter " + names[i]);
            bound.push_back(&*p);
            b->setType(st, i, SQL_VARYING);
            b->setSubType(st, i, 0);
            b->setScale(st, i, 0);
            b->setLength(st, i, static_cast<unsigned>(std::max<size_t>(1, p->value ? p->value->size() : 0)));
            b->setCharSet(st, i, p->octets ? kCharsetOctets : kCharsetUtf8);
        }
        inMeta.reset(b->getMetadata(st));
        // The message starts zeroed, so each null indicator reads 0 (not NULL) unless it is set to
        // -1 below.
        in.assign(inMeta->getMessageLength(st), 0);
        for (unsigned i = 0; i < names.size(); ++i) {
            auto* nul = reinterpret_cast<short*>(in.data() + inMeta->getNullOffset(st, i));
            if (!bound[i]->value) {
                *nul = -1;
                continue;
            }
            const std::string& v = *bound[i]->value;
            unsigned char* p = in.data() + inMeta->getOffset(st, i);
            *reinterpret_cast<ISC_USHORT*>(p) = static_cast<ISC_USHORT>(v.size());
            std::memcpy(p + 2, v.data(), v.size());
        }
    }

    std::vector<std::string> columns;
    Ref<IMessageMetadata> described(stmt->getOutputMetadata(st));
    const unsigned count = described->getCount(st);
    Ref<IMessageMetadata> outMeta;
    // Text, blob and array columns keep their described type. Every other column is reshaped to
    // 256-byte VARYING UTF8, so numbers and dates arrive as text converted by the server.
    if (count) {
        Ref<IMetadataBuilder> b(described->getBuilder(st));
        for (unsigned i = 0; i < count; ++i) {
            columns.push_back(described->getAlias(st, i));
            // Masking with ~1u clears the nullable flag from the type code, so SQL_TEXT matches
            // whether or not the column allows NULL.
            const unsigned t = described->getType(st, i) & ~1u;
            if (t == SQL_TEXT || t == SQL_VARYING || t == SQL_BLOB || t == SQL_ARRAY) continue;
            b->setType(st, i, SQL_VARYING);
            b->setSubType(st, i, 0);
            b->setScale(st, i, 0);
            b->setLength(st, i, 256);  // bytes: 64 characters of UTF8
            b->setCharSet(st, i, kCharsetUtf8);
        }
        outMeta.reset(b->getMetadata(st));
    }

    std::vector<unsigned char> out(count ? outMeta->getMessageLength(st) : 0);
    // Statements with a cursor fetch rows one at a time into the same buffer and call onRow for
    // each. Other statements execute once, and onRow sees their single output row only when they
    // have output columns, such as from a RETURNING clause.
    if (stmt->getFlags(st) & IStatement::FLAG_HAS_CURSOR) {
        Ref<IResultSet> rs(stmt->openCursor(st, tra, inMeta.get(), in.empty() ? nullptr : in.data(), outMeta.get(), 0));
        while (rs->fetchNext(st, out.data()) == IStatus::RESULT_OK) onRow(outMeta.get(), out.data());
        rs->close(st);
        rs.take();
    } else {
        stmt->execute(st, tra, inMeta.get(), in.empty() ? nullptr : in.data(), outMeta.get(),
                      out.empty() ? nullptr : out.data());
        if (count) onRow(outMeta.get(), out.data());
    }
    return columns;
}

// Runs `work` in a transaction of its own, committed when it returns.
template <class F>
void inTransaction(IAttachment* att, ThrowStatusWrapper* st, F&& work) {
    // Any FbException from the start, the work or the commit becomes FbError, and an uncommitted
    // transaction is released by its Ref during unwinding. Other exceptions from the work, such as
    // a missing parameter, pass through unchanged.
    try {
        Ref<ITransaction> tra(att->startTransaction(st, 0, nullptr));
        work(tra.get());
        tra->commit(st);
        tra.take();
    } catch (const FbException& e) {
        rethrow(e);
    }
}

}  // namespace

// Decodes each fetched row into strings: a NULL becomes nullopt, and VARYING values are read by
// their length prefix. CHAR values lose their trailing spaces, blobs become "<blob>", and arrays
// become "<array>". These four are the only types execute leaves unconverted, so the default case
// handles arrays.
Result FbTestSession::run(const std::string& sql, const std::vector<Param>& params) {
    auto* st = &impl_->status;
    Result result;
    inTransaction(impl_->att.get(), st, [&](ITransaction* tra) {
        result.columns = execute(impl_->att.get(), tra, st, sql, params, [&](IMessageMetadata* meta, const unsigned char* buf) {
            std::vector<Value> row;
            for (unsigned i = 0; i < meta->getCount(st); ++i) {
                if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(st, i))) {
                    row.emplace_back(std::nullopt);
                    continue;
                }
                const unsigned char* p = buf + meta->getOffset(st, i);
                switch (meta->getType(st, i) & ~1u) {
                    case SQL_VARYING:
                        row.emplace_back(std::string(reinterpret_cast<const char*>(p + 2),
                                                     *reinterpret_cast<const ISC_USHORT*>(p)));
                        break;
                    case SQL_TEXT: {  // CHAR values (such as CASE texts) without their padding
                        std::string v(reinterpret_cast<const char*>(p), meta->getLength(st, i));
                        // For a value made only of spaces, find_last_not_of returns npos and npos
                        // + 1 wraps to 0, so the whole text is erased.
                        v.erase(v.find_last_not_of(' ') + 1);
                        row.emplace_back(std::move(v));
                        break;
                    }
                    case SQL_BLOB: row.emplace_back("<blob>"); break;
                    default: row.emplace_back("<array>"); break;
                }
            }
            result.rows.push_back(std::move(row));
        });
    });
    return result;
}

// Reads the array id of exactly one matching row, then fetches the elements with getSlice into
// kBudgetPeriods doubles, using the slice description that budgetSliceSdl builds for the column.
// The column name is part of the statement text rather than a bound parameter.
std::vector<double> FbTestSession::budgetArray(const std::string& customer, const std::string& item,
                                               const std::string& store, const std::string& column) {
    auto* st = &impl_->status;
    IAttachment* att = impl_->att.get();
    std::vector<double> values(crmdb::kBudgetPeriods);
    inTransaction(att, st, [&](ITransaction* tra) {
        std::vector<ISC_QUAD> ids;
        execute(att, tra, st,
                "SELECT " + column + " FROM CUSTOMERBUDGET WHERE CUSTOMER = :C AND ITEMCODE = :I AND STORE = :S",
                {{"C", customer}, {"I", item}, {"S", store}}, [&](IMessageMetadata* meta, const unsigned char* buf) {
                    if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(st, 0)))
                        throw std::runtime_error("budget array is NULL");
                    ISC_QUAD id;
                    // The id is copied out of the byte buffer with memcpy rather than read in
                    // place, because the buffer is reused for each fetched row.
                    std::memcpy(&id, buf + meta->getOffset(st, 0), sizeof id);
                    ids.push_back(id);
                });
        // Zero matching rows and several matching rows both throw, just as a NULL array does in
        // the reader.
        if (ids.size() != 1) throw std::runtime_error("expected one budget row");
        const std::vector<unsigned char> sdl = crmdb::budgetSliceSdl(column);
        // The destination length is given in bytes: kBudgetPeriods elements times sizeof(double).
        att->getSlice(st, tra, &ids[0], static_cast<unsigned>(sdl.size()), sdl.data(), 0, nullptr,
                      static_cast<int>(values.size() * sizeof(double)), reinterpret_cast<unsigned char*>(values.data()));
    });
    return values;
}

}  // namespace crmdbtest
