/*
 * Connects to Firebird servers through the client library's object interface, which is loaded at
 * run time with dlopen and kept for the life of the process. connectFirebird checks the login,
 * attaches and returns an FbConnection. That connection makes FbTransactions (read committed) and,
 * given an active one, prepares FbStatements. Each statement binds the Values given into an input
 * message whose layout it rebuilds when the value kinds change, then runs it and decodes each
 * fetched row back into Values. Calls that wait on the server go through FbConnection::step, whose
 * DatabaseWaits watch can cancel them. Firebird's exceptions become data::Error, flagged as
 * unreachable, conflict, key-exists or stalled.
 */
#include "platform/data/firebird_backend.h"

#include "platform/data/database_waits.h"
#include "platform/data/error.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <iterator>
#include <type_traits>
#include <utility>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace data::backend {

using namespace Firebird;

namespace {

// ---- the client library --------------------------------------------------------------------

struct ClientLibrary {
    // Taken from fb_get_master_interface; the provider and util below come from this master.
    IMaster* master = nullptr;
    IProvider* provider = nullptr;
    IUtil* util = nullptr;
    // May be left null when the library lacks the symbol; makeError then leaves out the SQLCODE or
    // SQLSTATE.
    ISC_LONG (*sqlcode)(const ISC_STATUS*) = nullptr;
    void (*sqlstate)(char*, const ISC_STATUS*) = nullptr;
};

// Loads each path once under the mutex and returns a reference into the map. std::map keeps
// element addresses stable across later inserts, so connections can hold the reference for as long
// as the process runs. An empty path falls back to the default soname. A failed dlopen or a
// missing fb_get_master_interface throws before anything is stored, so the next call tries again.
const ClientLibrary& clientLibrary(const std::string& configured) {
    static std::mutex mutex;
    static std::map<std::string, ClientLibrary> loaded;   // never unloaded: the process keeps them
    const std::string path = configured.empty() ? "libfbclient.so.2" : configured;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than on
    // first use.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw Error("cannot load the Firebird client library " + path + (why ? std::string(": ") + why : ""));
    }
    auto getMaster = reinterpret_cast<IMaster* (*)()>(dlsym(handle, "fb_get_master_interface"));
    if (!getMaster) throw Error("the library " + path + " is not a Firebird 3 client library");
    ClientLibrary lib;
    lib.master = getMaster();
    lib.provider = lib.master->getDispatcher();
    lib.util = lib.master->getUtilInterface();
    lib.sqlcode = reinterpret_cast<ISC_LONG (*)(const ISC_STATUS*)>(dlsym(handle, "isc_sqlcode"));
    lib.sqlstate = reinterpret_cast<void (*)(char*, const ISC_STATUS*)>(dlsym(handle, "fb_sqlstate"));
    return loaded.emplace(path, lib).first->second;
}

// An IStatus owned for the life of a connection.
struct StatusHolder {
    // Takes a fresh status from the master and disposes it in the destructor; copying is deleted
    // so it is disposed exactly once.
    explicit StatusHolder(IMaster* m) : status(m->getStatus()) {}
    ~StatusHolder() { status->dispose(); }
    StatusHolder(const StatusHolder&) = delete;
    StatusHolder& operator=(const StatusHolder&) = delete;
    IStatus* status;
};

}  // namespace

// Lets lostConnection take std::intptr_t pointers and hand them to holdsCode as ISC_STATUS
// pointers with no conversion.
static_assert(std::is_same_v<ISC_STATUS, std::intptr_t>);

namespace {

// Whether the status vector holds one of the error codes.
template <size_t N>
bool holdsCode(const ISC_STATUS* v, const ISC_STATUS (&codes)[N]) {
    // Pairs of (kind, value) up to isc_arg_end; strings and numbers are skipped with their kind.
    for (const ISC_STATUS* p = v; *p != isc_arg_end;) {
        // Example: {isc_arg_gds, c, isc_arg_string, s, isc_arg_end} first checks c against the
        // codes, then skips s, then stops at the end marker.
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds && std::find(std::begin(codes), std::end(codes), *p) != std::end(codes)) return true;
        if (kind == isc_arg_cstring) ++p;   // length, then the text
        // Steps past the value of every kind, including gds codes that did not match.
        ++p;
    }
    return false;
}

}  // namespace

// Looks through every code in the vector, not only the first, so a network code that follows
// another code still marks the connection as lost.
bool lostConnection(const std::intptr_t* v) {
    // A server shutting down refuses new attachments (isc_connect_reject) or cannot check a login
    // (isc_login_error) before it stops listening: as unreachable as one that has stopped.
    static const ISC_STATUS lost[] = {isc_network_error,   isc_net_read_err,  isc_net_write_err,
                                      isc_net_connect_err, isc_conn_lost,     isc_lost_db_connection,
                                      isc_shutdown,        isc_att_shutdown,  isc_net_server_shutdown,
                                      isc_connect_reject,  isc_login_error};
    return holdsCode(v, lost);
}

namespace {

// Builds the data::Error for a failed call. It collects the formatted text, the first ISC code,
// and SQLSTATE and SQLCODE when the library exports them. The unreachable, conflict and key-exists
// flags come from codes found anywhere in the vector. The text is passed through scrubMessage
// together with the bound values.
Error makeError(const ClientLibrary& lib, IStatus* status, const std::vector<Value>& params) {
    char buf[2048];
    std::string message;
    // formatStatus writes the whole status vector, one message per line.
    const unsigned n = lib.util->formatStatus(buf, sizeof buf, status);
    // formatStatus may report a count larger than the buffer, so the text is cut to the buffer
    // less its terminator.
    message.assign(buf, std::min<size_t>(n, sizeof buf - 1));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    const ISC_STATUS* v = reinterpret_cast<const ISC_STATUS*>(status->getErrors());
    // Only a vector that opens with an ISC code yields one; otherwise the code stays 0.
    long code = (v[0] == isc_arg_gds) ? long(v[1]) : 0;
    std::string state;
    if (lib.sqlstate) {
        // The buffer is zeroed and read with strnlen up to 5, so the state is at most five
        // characters even when nothing is written.
        char s[6] = {};
        lib.sqlstate(s, v);
        state.assign(s, strnlen(s, 5));
    }
    // An empty formatted text still yields a non-empty message.
    Error e(scrubMessage(message.empty() ? "Firebird error" : message, params), code, state);
    if (lib.sqlcode) e.withSqlCode(lib.sqlcode(v));
    if (lostConnection(v)) e.asUnreachable();
    // A row another transaction wrote or locked first: a read-committed transaction that waited
    // for it is told "update conflicts with concurrent update" once the other one commits.
    static const ISC_STATUS conflicts[] = {isc_deadlock, isc_update_conflict, isc_lock_conflict, isc_lock_timeout};
    if (holdsCode(v, conflicts)) e.asConflict();
    static const ISC_STATUS keys[] = {isc_unique_key_violation, isc_no_dup};
    if (holdsCode(v, keys)) e.asKeyExists();
    return e;
}

// Runs f, turning Firebird's exceptions into data::Error.
template <typename F>
auto guarded(const ClientLibrary& lib, const std::vector<Value>& params, F&& f) -> decltype(f()) {
    // Unlike FbConnection::step, this sets up no DatabaseWaits watch; callers that need one create
    // it themselves.
    try {
        return f();
    } catch (const FbException& e) {
        throw makeError(lib, e.getStatus(), params);
    }
}
// An empty list for calls that bind nothing, so their errors have no values to scrub.
const std::vector<Value> noParams;

// Example: a Date whose days() is 0 goes out as ISC_DATE 40587, and an ISC_DATE of 40588 comes
// back as days() 1.
constexpr int64_t kMjdOfEpoch = 40587;   // ISC_DATE counts days from 1858-11-17

// Charset 1 text maps to Bytes, integers with a nonzero scale map to Float, and BLOB sub-type 1
// maps to Memo. For example, SQL_LONG with scale -2 maps to Float.
FieldType fieldType(unsigned type, int subType, int scale, unsigned charset) {
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING: return charset == 1 ? FieldType::Bytes : FieldType::Text;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return scale == 0 ? FieldType::Integer : FieldType::Float;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FieldType::Float;
    case SQL_TYPE_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: return FieldType::Time;
    case SQL_TIMESTAMP: return FieldType::Timestamp;
    case SQL_BOOLEAN: return FieldType::Boolean;
    case SQL_BLOB: return subType == 1 ? FieldType::Memo : FieldType::Blob;
    case SQL_ARRAY: return FieldType::Array;
    default: return FieldType::Other;
    }
}

// Example: 12345 with scale -2 is divided by 100, giving 123.45; 7 with scale 1 gives 70.
double scaled(int64_t v, int scale) {
    double p = 1;
    for (int i = 0; i < (scale < 0 ? -scale : scale); ++i) p *= 10;
    return scale < 0 ? double(v) / p : double(v) * p;   // exact powers: the nearest double of v/10^k
}

// Slice description of a whole one-dimensional array column, elements as doubles.
std::vector<unsigned char> doubleArraySdl(const std::string& relation, const std::string& field, int lower, int upper) {
    // Declares a single element of type blr_double, so the slice travels as doubles.
    std::vector<unsigned char> sdl{isc_sdl_version1, isc_sdl_struct, 1, blr_double};
    // Appends an opcode, a one-byte length, then the bytes of the name.
    auto name = [&](unsigned char op, const std::string& n) {
        sdl.push_back(op);
        sdl.push_back(static_cast<unsigned char>(n.size()));
        sdl.insert(sdl.end(), n.begin(), n.end());
    };
    // Appends a 4-byte little-endian integer: 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF.
    auto literal = [&](int v) {
        sdl.push_back(isc_sdl_long_integer);
        for (int i = 0; i < 4; ++i) sdl.push_back(static_cast<unsigned char>((uint32_t(v) >> (8 * i)) & 0xff));
    };
    name(isc_sdl_relation, relation);
    name(isc_sdl_field, field);
    // Loop variable 0 runs from lower to upper, and each step takes the element at that index, so
    // the description covers the whole column.
    sdl.push_back(isc_sdl_do2);
    sdl.push_back(0);
    literal(lower);
    literal(upper);
    sdl.insert(sdl.end(), {isc_sdl_element, 1, isc_sdl_scalar, 0, 1, isc_sdl_variable, 0, isc_sdl_eoc});
    return sdl;
}

class FbConnection;

// Wraps at most one ITransaction at a time; tra_ is null while inactive. The connection is held by
// reference, so it has to outlive the transaction.
class FbTransaction final : public Transaction {
public:
    explicit FbTransaction(FbConnection& c) : conn_(c) {}
    ~FbTransaction() override;
    void start() override;
    void commit() override;
    void commitRetaining() override;
    void rollback() override;
    bool active() const override { return tra_ != nullptr; }
    ITransaction* handle() const { return tra_; }

private:
    FbConnection& conn_;
    ITransaction* tra_ = nullptr;
};

// Owns one attachment and the status used for calls on it. Transactions and statements made from
// it keep references to it, so it has to outlive them.
class FbConnection final : public Connection {
public:
    FbConnection(const ClientLibrary& lib, IAttachment* att) : lib_(lib), status_(lib.master), att_(att) {}
    // A failed detach leaves the interface alive, so release() frees it instead; watched() lets a
    // hung detach be cancelled.
    ~FbConnection() override {
        if (!att_) return;
        auto wait = watched();
        CheckStatusWrapper st(status_.status);
        att_->detach(&st);
        if (st.getState() & IStatus::STATE_ERRORS) att_->release();
    }
    // The transaction begins only on start(); needsTransaction tells callers that prepare and
    // execute require one.
    std::unique_ptr<Transaction> newTransaction() override { return std::make_unique<FbTransaction>(*this); }
    bool needsTransaction() const override { return true; }
    std::unique_ptr<Statement> prepare(const std::string& sql, Transaction* tra) override;

    const ClientLibrary& lib() const { return lib_; }
    IStatus* status() { return status_.status; }

    // Runs a call that waits for the server (DatabaseWaits), turning Firebird's exceptions into
    // data::Error; one the watch cut short is unreachable and stalled.
    template <typename F>
    auto step(const std::vector<Value>& params, F&& f) -> decltype(f()) {
        // Unlike watched(), which passes false and is never refused, this wait passes true. The
        // lambda cancels through this attachment when the watch cuts in.
        DatabaseWaits::Wait wait([this](bool abort) { cancel(abort); }, true);
        try {
            return f();
        } catch (const FbException& e) {
            Error error = makeError(lib_, e.getStatus(), params);
            // Only a call the watch cut short gains the stalled flag; other errors keep the flags
            // makeError gave them.
            if (wait.cut()) error.asUnreachable().asStalled();
            throw error;
        }
    }
    // The same watch for the clean-up of statements, transactions and the attachment, which is
    // never refused and whose failure is ignored.
    DatabaseWaits::Wait watched() {
        return DatabaseWaits::Wait([this](bool abort) { cancel(abort); }, false);
    }
    IAttachment* attachment() { return att_; }
    // Bounds of a one-dimensional array column (read from the system tables once).
    std::pair<int, int> arrayBounds(Transaction* tra, const std::string& relation, const std::string& field);

private:
    // From the watch's thread while a call waits: the server is asked to cancel it; `abort`
    // closes this side of the connection, which ends a wait the server does not answer.
    void cancel(bool abort) noexcept {
        // Uses a status of its own, because the waiting call on the other thread is using status_
        // at the same time.
        StatusHolder own(lib_.master);
        CheckStatusWrapper st(own.status);
        att_->cancelOperation(&st, abort ? fb_cancel_abort : fb_cancel_raise);
    }
    // Cache for arrayBounds, keyed by (relation, field), that lasts as long as the connection.
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> bounds_;
    const ClientLibrary& lib_;
    StatusHolder status_;
    IAttachment* att_;
};

// Rolls back a transaction that is still open, under a watch, and ignores failure; a failed
// rollback leaves the interface alive, so it is released instead.
FbTransaction::~FbTransaction() {
    if (!tra_) return;
    auto wait = conn_.watched();
    CheckStatusWrapper st(conn_.status());
    tra_->rollback(&st);
    if (st.getState() & IStatus::STATE_ERRORS) tra_->release();
}

// Does nothing when already started, so a second start keeps the first transaction.
void FbTransaction::start() {
    if (tra_) return;
    // Read committed, newest committed version, wait for locks at most 10 seconds.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write,     isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait, isc_tpb_lock_timeout, 4, 10, 0, 0, 0};
    // tra_ is set only once startTransaction returns, so a failure leaves the object inactive.
    conn_.step(noParams, [&] {
        ThrowStatusWrapper st(conn_.status());
        tra_ = conn_.attachment()->startTransaction(&st, sizeof tpb, tpb);
    });
}

void FbTransaction::commit() {
    if (!tra_) return;
    conn_.step(noParams, [&] {
        ThrowStatusWrapper st(conn_.status());
        tra_->commit(&st);
        // Cleared only after the commit succeeds, so a failed commit leaves the transaction active
        // for rollback or the destructor.
        tra_ = nullptr;
    });
}

// Commits while keeping the same handle, so tra_ stays set and the transaction stays active.
void FbTransaction::commitRetaining() {
    if (!tra_) return;
    conn_.step(noParams, [&] {
        ThrowStatusWrapper st(conn_.status());
        tra_->commitRetaining(&st);
    });
}

void FbTransaction::rollback() {
    if (!tra_) return;
    // tra_ is cleared before the call, so the transaction counts as ended whether or not the
    // rollback succeeds. On failure the interface is released and the error is rethrown.
    ITransaction* t = std::exchange(tra_, nullptr);
    conn_.step(noParams, [&] {
        try {
            ThrowStatusWrapper st(conn_.status());
            t->rollback(&st);
        } catch (...) {
            t->release();
            throw;
        }
    });
}

// Only an active FbTransaction yields a handle. A null pointer, a transaction of another kind or
// one not started throws before anything reaches the server.
ITransaction* handleOf(Transaction* t) {
    auto* fb = dynamic_cast<FbTransaction*>(t);
    if (!fb || !fb->handle()) throw Error("the statement needs an active transaction");
    return fb->handle();
}

// Input slot shape: the type the value is sent as.
struct Slot {
    // Type 0, the default, marks a value that bind sends as text; equality lets bind compare a
    // whole shape with the last one it built.
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    unsigned charset = 0;
    int scale = 0;
    bool operator==(const Slot&) const = default;
};

// Holds one prepared statement with its input and output metadata. bind builds a message that fits
// the values given, and execute runs it with a cursor for selects or as a single call otherwise.
// fetch decodes outBuf_ into Values. Blob and array columns are read during decoding through the
// transaction of the last execute.
class FbStatement final : public Statement {
public:
    FbStatement(FbConnection& connection, IStatement* stmt, Transaction* tra) : conn_(connection), stmt_(stmt), owner_(tra) {
        ThrowStatusWrapper st(conn_.status());
        const unsigned type = stmt_->getType(&st);
        // Only selects get a cursor; every other statement, including one that returns a row of
        // output, runs through execute.
        cursorKind_ = (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd);
        inMeta_ = stmt_->getInputMetadata(&st);
        outMeta_ = stmt_->getOutputMetadata(&st);
        const unsigned nIn = inMeta_->getCount(&st);
        for (unsigned i = 0; i < nIn; ++i) {
            Slot s{inMeta_->getType(&st, i), inMeta_->getSubType(&st, i), inMeta_->getLength(&st, i),
                   inMeta_->getCharSet(&st, i), inMeta_->getScale(&st, i)};
            declared_.push_back(s);
            // The table and column of each input, needed to look up bounds when an array is sent.
            inNames_.emplace_back(inMeta_->getRelation(&st, i), inMeta_->getField(&st, i));
        }
        const unsigned nOut = outMeta_->getCount(&st);
        for (unsigned i = 0; i < nOut; ++i) {
            Column c;
            c.name = outMeta_->getAlias(&st, i);
            c.relation = outMeta_->getRelation(&st, i);
            c.origin = outMeta_->getField(&st, i);
            const unsigned t = outMeta_->getType(&st, i);
            const int scale = outMeta_->getScale(&st, i);
            const unsigned cs = outMeta_->getCharSet(&st, i);
            c.type = fieldType(t, outMeta_->getSubType(&st, i), scale, cs);
            columns_.push_back(c);
            // Offsets into outBuf_ are fixed by the prepared output metadata, so decode reads each
            // column in place after every fetch.
            Out o{t, scale, cs, outMeta_->getOffset(&st, i), outMeta_->getNullOffset(&st, i),
                  outMeta_->getLength(&st, i), c.type == FieldType::Memo, c.relation, c.origin};
            out_.push_back(o);
        }
        outBuf_.resize(outMeta_->getMessageLength(&st));
    }

    // The cursor and metadata go before the statement is freed; a failed free leaves the interface
    // alive, so it is released.
    ~FbStatement() override {
        closeCursor();
        if (built_) built_->release();
        if (inMeta_) inMeta_->release();
        if (outMeta_) outMeta_->release();
        auto wait = conn_.watched();
        CheckStatusWrapper st(conn_.status());
        stmt_->free(&st);
        if (st.getState() & IStatus::STATE_ERRORS) stmt_->release();
    }

    size_t paramCount() const override { return declared_.size(); }
    const std::vector<Column>& columns() const override { return columns_; }

    // Closing any open cursor first lets the statement run again before its last result has been
    // read to the end. tra_ and owner_ switch to the given transaction, which later blob and array
    // reads use.
    void execute(Transaction* tra, const std::vector<Value>& params) override {
        closeCursor();
        checkNumbers(params);
        ITransaction* t = handleOf(tra);
        tra_ = t;
        owner_ = tra;
        bound_ = params;   // kept to scrub them from errors raised while fetching
        conn_.step(params, [&] {
            ThrowStatusWrapper st(conn_.status());
            bind(st, t, params);
            if (cursorKind_) {
                rs_ = stmt_->openCursor(&st, t, built_, inBuf_.data(), outMeta_, 0);
            } else {
                stmt_->execute(&st, t, built_, inBuf_.data(), columns_.empty() ? nullptr : outMeta_,
                               columns_.empty() ? nullptr : outBuf_.data());
                // Output from a non-cursor statement lands in outBuf_ now, and the next fetch
                // hands it over as the one row.
                singletonPending_ = !columns_.empty();
            }
        });
    }

    // Example: after a singleton execute, the first call returns the row and the second returns
    // false because rs_ is null. With a cursor, the fetch that finds no more rows closes it, so
    // later calls return false without asking the server.
    bool fetch(std::vector<Value>& row) override {
        if (singletonPending_) {
            singletonPending_ = false;
            decode(row);
            return true;
        }
        if (!rs_) return false;
        return conn_.step(bound_, [&] {
            ThrowStatusWrapper st(conn_.status());
            if (rs_->fetchNext(&st, outBuf_.data()) != IStatus::RESULT_OK) {
                closeCursor();
                return false;
            }
            decode(row);
            return true;
        });
    }

    void closeCursor() override {
        // The pending singleton row is dropped as well, so closing always ends the result.
        singletonPending_ = false;
        if (!rs_) return;
        auto wait = conn_.watched();
        CheckStatusWrapper st(conn_.status());
        rs_->close(&st);
        if (st.getState() & IStatus::STATE_ERRORS) rs_->release();
        rs_ = nullptr;
    }

    // The server's count for the last execute, watched like any other call.
    int64_t rowsAffected() override {
        return conn_.step(noParams, [&] {
            ThrowStatusWrapper st(conn_.status());
            return int64_t(stmt_->getAffectedRecords(&st));
        });
    }

private:
    struct Out {
        unsigned type;
        int scale;
        unsigned charset;
        unsigned offset, nullOffset, length;
        bool memo;
        std::string relation, field;
    };

    // A nonzero scale on these types counts as not integer; decode reads such values as doubles.
    static bool isInteger(const Slot& s) {
        return (s.type == SQL_SHORT || s.type == SQL_LONG || s.type == SQL_INT64) && s.scale == 0;
    }
    static bool isText(const Slot& s) { return s.type == SQL_TEXT || s.type == SQL_VARYING; }

    // Decides how each value is sent, rebuilding the input message only when that changes.
    void bind(ThrowStatusWrapper& st, ITransaction* t, const std::vector<Value>& params) {
        // Works in two passes. The first picks a Slot and the Value actually sent for each
        // parameter; the second writes them into inBuf_. A shape that differs from the last one
        // rebuilds built_ and the buffer, and an unchanged shape reuses both.
        if (params.size() != declared_.size()) throw Error("wrong number of parameter values");
        // Slots start as type 0, so any value no branch below claims, such as text for a date
        // parameter, is sent as text.
        std::vector<Slot> shape(declared_.size());
        std::vector<Value> sent(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const Slot& d = declared_[i];
            const Value& v = params[i];
            Slot& s = shape[i];
            Value out = v;
            using K = Value::Kind;
            if (v.isNull()) {
                s = d;
                // A parameter declared SQL_NULL has no usable type of its own, so a null for it
                // goes out as a one-byte VARYING.
                if (s.type == SQL_NULL) s = Slot{SQL_VARYING, 0, 1, 4, 0};
            } else if (d.type == SQL_ARRAY) {
                // Arrays are sent whole through writeArray, so the declared slot, which holds an
                // id, is kept.
                if (v.kind() != K::Array) throw Error("an array parameter takes an array of numbers");
                s = d;
            } else if (v.kind() == K::Array) {
                throw Error("an array can only be sent to an array column");
            } else if (d.type == SQL_BLOB) {
                s = d;
                // Any kind of value goes to a BLOB as its text form, which writeBlob stores in the
                // second pass.
                out = Value(v.asString());
            } else if (d.type == SQL_BOOLEAN) {
                s = Slot{SQL_BOOLEAN, 0, 1, 0, 0};
                out = Value(v.asBoolean());
            } else if (v.kind() == K::Boolean || (v.kind() == K::Text && isInteger(d))) {
                bool b;
                // Text for an integer parameter that reads as a boolean word and holds neither
                // digit 0 nor 1 becomes 1 or 0. So "true" is sent as 1, while "1" and "0" stay
                // text.
                if (v.kind() == K::Text && format::parseBoolean(v.text(), b) && v.text().find_first_of("01") == std::string::npos) {
                    out = Value(int64_t(b ? 1 : 0));                 // "true"/"false" from check boxes
                    s = Slot{SQL_INT64, 0, 8, 0, 0};
                } else if (v.kind() == K::Boolean) {
                    // A boolean goes to a text parameter in its text form and to any other
                    // parameter as the integer 1 or 0.
                    out = isText(d) ? Value(v.asString()) : Value(int64_t(v.boolean() ? 1 : 0));
                    s = isText(d) ? Slot{} : Slot{SQL_INT64, 0, 8, 0, 0};
                } else {
                    // Text that is not a boolean word, such as "42", is sent as text.
                    s = Slot{};
                }
            } else if (v.kind() == K::Integer) {
                // Numbers, dates and times keep their own type unless the parameter is text; then
                // their text form is sent through the text branch below.
                if (isText(d)) out = Value(v.asString()); else s = Slot{SQL_INT64, 0, 8, 0, 0};
            } else if (v.kind() == K::Double) {
                if (isText(d)) out = Value(v.asString()); else s = Slot{SQL_DOUBLE, 0, 8, 0, 0};
            } else if (v.kind() == K::Date) {
                if (isText(d)) out = Value(v.asString()); else s = Slot{SQL_TYPE_DATE, 0, 4, 0, 0};
            } else if (v.kind() == K::Time) {
                if (isText(d)) out = Value(v.asString()); else s = Slot{SQL_TYPE_TIME, 0, 4, 0, 0};
            } else if (v.kind() == K::Timestamp) {
                if (isText(d)) out = Value(v.asString()); else s = Slot{SQL_TIMESTAMP, 0, 8, 0, 0};
            }
            if (s.type == 0) {   // text
                const size_t len = out.asString().size();
                if (len > 32765) throw Error("a text parameter holds more than 32765 bytes (only BLOB columns take more)");
                unsigned cap = isText(d) ? d.length : 0;
                // Room grows in 64-byte steps past the declared length. 100 bytes for a 40-byte
                // parameter gives (100+63)/64*64 = 128, while 30 bytes keeps 40. Rounding keeps
                // the shape, and so built_, the same across nearby lengths.
                if (len > cap) cap = unsigned((len + 63) / 64 * 64);
                // An empty string still needs a length of at least 1.
                if (cap == 0) cap = 1;
                // Charset 1 on a text parameter is kept; every other value is sent as charset 4.
                s = Slot{SQL_VARYING, 0, cap, (isText(d) && d.charset == 1) ? 1u : 4u, 0};
                if (out.kind() != K::Text) out = Value(out.asString());
            }
            sent[i] = std::move(out);
        }
        // The builder starts from the prepared input metadata, and each slot is overwritten.
        if (!built_ || shape != shape_) {
            IMetadataBuilder* b = inMeta_->getBuilder(&st);
            try {
                for (unsigned i = 0; i < shape.size(); ++i) {
                    b->setType(&st, i, shape[i].type);
                    b->setSubType(&st, i, shape[i].subType);
                    b->setLength(&st, i, shape[i].length);
                    b->setScale(&st, i, shape[i].scale);
                    b->setCharSet(&st, i, shape[i].charset);
                }
                IMessageMetadata* m = b->getMetadata(&st);
                // built_ is replaced only once the new metadata exists. On failure the builder is
                // released and built_ and shape_ stay as they were, so the next bind rebuilds
                // again.
                b->release();
                if (built_) built_->release();
                built_ = m;
            } catch (...) {
                b->release();
                throw;
            }
            shape_ = shape;
            // The buffer is zeroed and the offsets cached for the new layout; the second pass uses
            // only these.
            inBuf_.assign(built_->getMessageLength(&st), 0);
            inOffsets_.clear();
            for (unsigned i = 0; i < shape.size(); ++i)
                inOffsets_.emplace_back(built_->getOffset(&st, i), built_->getNullOffset(&st, i));
        }
        for (size_t i = 0; i < sent.size(); ++i) {
            unsigned char* p = inBuf_.data() + inOffsets_[i].first;
            // A 2-byte indicator: -1 marks NULL and 0 marks a value.
            int16_t nullFlag = sent[i].isNull() ? -1 : 0;
            std::memcpy(inBuf_.data() + inOffsets_[i].second, &nullFlag, 2);
            if (nullFlag) continue;
            const Value& v = sent[i];
            switch (shape_[i].type) {
            case SQL_VARYING: {
                const std::string& s = v.text();
                // The length fits in 16 bits because text over 32765 bytes was refused in the
                // first pass.
                const uint16_t n = uint16_t(s.size());
                std::memcpy(p, &n, 2);
                std::memcpy(p + 2, s.data(), s.size());
                break;
            }
            case SQL_INT64: { int64_t x = v.asInt64(); std::memcpy(p, &x, 8); break; }
            case SQL_DOUBLE: { double x = v.asDouble(); std::memcpy(p, &x, 8); break; }
            case SQL_BOOLEAN: *p = v.asBoolean() ? 1 : 0; break;
            case SQL_TYPE_DATE: { ISC_DATE x = ISC_DATE(v.date().days() + kMjdOfEpoch); std::memcpy(p, &x, 4); break; }
            case SQL_TYPE_TIME: { ISC_TIME x = encodeTime(v.time()); std::memcpy(p, &x, 4); break; }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP x{ISC_DATE(v.timestamp().date.days() + kMjdOfEpoch), encodeTime(v.timestamp().time)};
                std::memcpy(p, &x, 8);
                break;
            }
            // Blobs and arrays are written to the server now, inside transaction t, and only their
            // ids go into the message.
            case SQL_BLOB: { ISC_QUAD q = writeBlob(st, t, v.text()); std::memcpy(p, &q, sizeof q); break; }
            case SQL_ARRAY: { ISC_QUAD q = writeArray(st, t, inNames_[i].first, inNames_[i].second, v.array()); std::memcpy(p, &q, sizeof q); break; }
            default: throw Error("cannot send a value for this parameter type");
            }
        }
    }

    // The fraction is in units of 1/ISC_TIME_SECONDS_PRECISION second. Example: 01:02:03 with
    // fraction 5 gives 3723 * ISC_TIME_SECONDS_PRECISION + 5, which decodeTime splits back into
    // the same four fields.
    static ISC_TIME encodeTime(const Time& t) {
        return ISC_TIME(((t.hour * 60 + t.minute) * 60 + t.second) * ISC_TIME_SECONDS_PRECISION + t.fraction);
    }
    static Time decodeTime(ISC_TIME x) {
        Time t;
        t.fraction = int(x % ISC_TIME_SECONDS_PRECISION);
        x /= ISC_TIME_SECONDS_PRECISION;
        t.second = int(x % 60);
        x /= 60;
        t.minute = int(x % 60);
        t.hour = int(x / 60);
        return t;
    }

    // Writes in 32768-byte segments, so 70000 bytes go as 32768, 32768 and 4464, and empty data
    // makes an empty blob. On any failure the blob is cancelled through a separate
    // CheckStatusWrapper, so the original error is the one rethrown.
    ISC_QUAD writeBlob(ThrowStatusWrapper& st, ITransaction* t, const std::string& data) {
        ISC_QUAD id{};
        IBlob* blob = conn_.attachment()->createBlob(&st, t, &id, 0, nullptr);
        try {
            for (size_t pos = 0; pos < data.size(); pos += 32768) {
                const size_t n = std::min<size_t>(32768, data.size() - pos);
                blob->putSegment(&st, unsigned(n), data.data() + pos);
            }
            blob->close(&st);
        } catch (...) {
            CheckStatusWrapper cs(conn_.status());
            blob->cancel(&cs);
            throw;
        }
        return id;
    }

    std::string readBlob(ThrowStatusWrapper& st, ISC_QUAD id) {
        std::string out;
        // Opened in tra_, the transaction of the last execute, whose result gave the blob id.
        IBlob* blob = conn_.attachment()->openBlob(&st, tra_, &id, 0, nullptr);
        try {
            char buf[32768];
            for (;;) {
                unsigned n = 0;
                const int r = blob->getSegment(&st, sizeof buf, buf, &n);
                // RESULT_SEGMENT means a segment longer than the buffer, handed over in parts;
                // both results keep the loop going, and the end of the blob leaves it.
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) out.append(buf, n);
                else break;
            }
            blob->close(&st);
        } catch (...) {
            // A successful close frees the blob; after an error it is released instead.
            blob->release();
            throw;
        }
        return out;
    }

    ISC_QUAD writeArray(ThrowStatusWrapper& st, ITransaction* t, const std::string& relation, const std::string& field,
                        const std::vector<double>& values) {
        // The table and column come from the input metadata, and the bounds cannot be looked up
        // without them.
        if (relation.empty() || field.empty()) throw Error("the array parameter is not tied to a table column");
        const auto [lower, upper] = conn_.arrayBounds(owner_, relation, field);
        // The slice always covers the whole column and is zero-filled: bounds 1..5 with three
        // values send v0, v1, v2, 0, 0.
        std::vector<double> slice(size_t(upper - lower + 1), 0.0);
        if (values.size() > slice.size()) throw Error("too many elements for array column " + field);
        std::copy(values.begin(), values.end(), slice.begin());
        const auto sdl = doubleArraySdl(relation, field, lower, upper);
        ISC_QUAD id{};
        conn_.attachment()->putSlice(&st, t, &id, unsigned(sdl.size()), sdl.data(), 0, nullptr,
                                     int(slice.size() * sizeof(double)), reinterpret_cast<unsigned char*>(slice.data()));
        return id;
    }

    // Reads the whole column as doubles, looking up the bounds through owner_ and fetching the
    // slice through tra_.
    std::vector<double> readArray(ThrowStatusWrapper& st, ISC_QUAD id, const std::string& relation, const std::string& field) {
        const auto [lower, upper] = conn_.arrayBounds(owner_, relation, field);
        std::vector<double> slice(size_t(upper - lower + 1), 0.0);
        const auto sdl = doubleArraySdl(relation, field, lower, upper);
        conn_.attachment()->getSlice(&st, tra_, &id, unsigned(sdl.size()), sdl.data(), 0, nullptr,
                                     int(slice.size() * sizeof(double)), reinterpret_cast<unsigned char*>(slice.data()));
        return slice;
    }

    // Turns outBuf_ after a fetch into one Value per column, using the offsets taken at prepare; a
    // nonzero null indicator gives an empty Value.
    void decode(std::vector<Value>& row) {
        row.resize(out_.size());
        const unsigned char* base = outBuf_.data();
        for (size_t i = 0; i < out_.size(); ++i) {
            const Out& o = out_[i];
            int16_t nullFlag;
            std::memcpy(&nullFlag, base + o.nullOffset, 2);
            if (nullFlag) { row[i] = Value(); continue; }
            const unsigned char* p = base + o.offset;
            switch (o.type) {
            case SQL_TEXT: {
                size_t n = o.length;
                const char* s = reinterpret_cast<const char*>(p);
                if (o.charset != 1) while (n > 0 && s[n - 1] == ' ') --n;   // CHAR pads with blanks
                row[i].assignText(s, n);
                break;
            }
            case SQL_VARYING: {
                uint16_t n;
                std::memcpy(&n, p, 2);
                row[i].assignText(reinterpret_cast<const char*>(p + 2), n);
                break;
            }
            // Scaled integers become doubles: SQL_LONG 12345 with scale -2 reads as 123.45.
            case SQL_SHORT: { int16_t x; std::memcpy(&x, p, 2); row[i] = o.scale ? Value(scaled(x, o.scale)) : Value(int64_t{x}); break; }
            case SQL_LONG: { int32_t x; std::memcpy(&x, p, 4); row[i] = o.scale ? Value(scaled(x, o.scale)) : Value(int64_t{x}); break; }
            case SQL_INT64: { int64_t x; std::memcpy(&x, p, 8); row[i] = o.scale ? Value(scaled(x, o.scale)) : Value(x); break; }
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, p, 4);
                double d = 0;                                       // the float's own shortest digits
                // Going through the float's shortest text gives 0.1 for the float nearest 0.1,
                // where widening it directly would give 0.10000000149011612.
                format::parseReal(floatText(x), d);
                row[i] = Value(d);
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: { double x; std::memcpy(&x, p, 8); row[i] = Value(x); break; }
            case SQL_BOOLEAN: row[i] = Value(*p != 0); break;
            case SQL_TYPE_DATE: { ISC_DATE x; std::memcpy(&x, p, 4); row[i] = Value(Date::fromDays(int64_t(x) - kMjdOfEpoch)); break; }
            case SQL_TYPE_TIME: { ISC_TIME x; std::memcpy(&x, p, 4); row[i] = Value(decodeTime(x)); break; }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP x;
                std::memcpy(&x, p, 8);
                row[i] = Value(Timestamp{Date::fromDays(int64_t(x.timestamp_date) - kMjdOfEpoch), decodeTime(x.timestamp_time)});
                break;
            }
            // Blob contents are read at once, so each blob column adds server calls to every
            // fetch.
            case SQL_BLOB: {
                ISC_QUAD id;
                std::memcpy(&id, p, sizeof id);
                ThrowStatusWrapper st(conn_.status());
                row[i] = Value(readBlob(st, id));
                break;
            }
            case SQL_ARRAY: {
                ISC_QUAD id;
                std::memcpy(&id, p, sizeof id);
                ThrowStatusWrapper st(conn_.status());
                row[i] = Value(readArray(st, id, o.relation, o.field));
                break;
            }
            // Types not handled above read as an empty Value.
            default: row[i] = Value(); break;
            }
        }
    }

    static std::string floatText(float x) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        return std::string(buf, r.ptr);
    }

    FbConnection& conn_;
    IStatement* stmt_;
    IMessageMetadata* inMeta_ = nullptr;
    IMessageMetadata* outMeta_ = nullptr;
    // Input layout made from shape_; it is null until the first bind and is passed to the server
    // with inBuf_.
    IMessageMetadata* built_ = nullptr;
    IResultSet* rs_ = nullptr;
    // Handle of the transaction of the last execute, used for blob and array reads.
    ITransaction* tra_ = nullptr;
    bool cursorKind_ = false;
    bool singletonPending_ = false;
    // The Transaction given to the constructor or the last execute; arrayBounds runs its lookup
    // query in it.
    Transaction* owner_;
    // declared_ is what the server expects for each input, and shape_ is what the current built_
    // was made from.
    std::vector<Slot> declared_, shape_;
    std::vector<std::pair<std::string, std::string>> inNames_;
    std::vector<Value> bound_;
    // For each input, the offset of its value and of its null indicator in inBuf_.
    std::vector<std::pair<unsigned, unsigned>> inOffsets_;
    std::vector<unsigned char> inBuf_, outBuf_;
    std::vector<Column> columns_;
    std::vector<Out> out_;
};

// handleOf runs first, so a missing transaction fails without a server call. The SQL is prepared
// in dialect 3 with its metadata prefetched. If building the FbStatement throws, the raw statement
// is released and step reports a data::Error.
std::unique_ptr<Statement> FbConnection::prepare(const std::string& sql, Transaction* tra) {
    ITransaction* t = handleOf(tra);
    return step(noParams, [&]() -> std::unique_ptr<Statement> {
        ThrowStatusWrapper st(status_.status);
        IStatement* stmt = att_->prepare(&st, t, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        try {
            return std::make_unique<FbStatement>(*this, stmt, tra);
        } catch (...) {
            stmt->release();
            throw;
        }
    });
}

// Looks the bounds up once per (relation, field) in the system tables, inside the caller's
// transaction, and caches them on the connection. A column declared [0:9] gives (0, 9) and a
// 10-element slice. A column with no dimension rows, or more than one, is refused and nothing is
// cached.
std::pair<int, int> FbConnection::arrayBounds(Transaction* tra, const std::string& relation, const std::string& field) {
    const auto key = std::make_pair(relation, field);
    if (auto it = bounds_.find(key); it != bounds_.end()) return it->second;
    auto stmt = prepare("SELECT D.RDB$LOWER_BOUND, D.RDB$UPPER_BOUND FROM RDB$RELATION_FIELDS RF "
                        "JOIN RDB$FIELD_DIMENSIONS D ON D.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                        "WHERE RF.RDB$RELATION_NAME = ? AND RF.RDB$FIELD_NAME = ?",
                        tra);
    stmt->execute(tra, {Value(relation), Value(field)});
    std::vector<Value> row;
    std::vector<std::pair<int, int>> dims;
    while (stmt->fetch(row)) dims.emplace_back(row[0].asInteger(), row[1].asInteger());
    if (dims.size() != 1) throw Error("array column " + relation + "." + field + " is not a one-dimensional array");
    return bounds_[key] = dims[0];
}

// Always "server[/port]:database": without a server the client library would open the file in
// this process, where no password is checked.
std::string databaseString(const FirebirdLogin& l) {
    // A server name that is empty or holds only blanks and tabs counts as no server.
    if (l.server.find_first_not_of(" \t") == std::string::npos)
        throw Error("No Firebird server is set for the database " + l.database +
                    "; databases are opened through a server only");
    if (!l.user.empty() && !isFirebirdUserName(l.user))
        throw Error("The user name is not one the Firebird server accepts");
    if (l.password.size() > kMaxFirebirdPassword) throw Error("The password is too long");
    // Example: server S, port 3051 and database D give "S/3051:D"; a port of 0 or less leaves out
    // "/3051".
    return l.server + (l.port > 0 ? "/" + std::to_string(l.port) : std::string()) + ":" + l.database;
}

// Builds the attachment parameters as bytes. Credentials are added only when set, and UTF8 is
// always the connection charset. A new database also gets its charset, page size and dialect.
std::vector<unsigned char> dpbFor(const ClientLibrary& lib, ThrowStatusWrapper& st, const FirebirdLogin& l, bool create) {
    IXpbBuilder* dpb = lib.util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    try {
        if (!l.user.empty()) dpb->insertString(&st, isc_dpb_user_name, l.user.c_str());
        if (!l.password.empty()) dpb->insertString(&st, isc_dpb_password, l.password.c_str());
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        // Only the network provider: never the embedded engine, whatever the connection string says.
        dpb->insertString(&st, isc_dpb_config, "Providers = Remote");
        // A server that does not answer (an address that drops the packets) fails the attach after
        // this long, not after the system's TCP time-out.
        if (l.connectTimeout > 0) dpb->insertInt(&st, isc_dpb_connect_timeout, l.connectTimeout);
        if (create) {
            dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
            dpb->insertInt(&st, isc_dpb_page_size, 8192);
            dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        }
        // The buffer belongs to the builder, so it is copied out before dispose.
        const unsigned char* b = dpb->getBuffer(&st);
        std::vector<unsigned char> out(b, b + dpb->getBufferLength(&st));
        dpb->dispose();
        return out;
    } catch (...) {
        dpb->dispose();
        throw;
    }
}

}  // namespace

// Accepts 1 to 31 characters starting with an ASCII letter, followed by letters, digits, _ or $.
// "a_1$" passes, but "1a" and "a-b" do not.
bool isFirebirdUserName(std::string_view name) {
    if (name.empty() || name.size() > 31) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
    return true;
}

std::unique_ptr<Connection> connectFirebird(const FirebirdLogin& login) {
    const std::string where = databaseString(login);  // checked before anything reaches the server
    const ClientLibrary& lib = clientLibrary(login.clientLibrary);
    StatusHolder status(lib.master);
    // Nothing to cancel yet: the connect's own time-out, at most the bound, ends its wait.
    FirebirdLogin bounded = login;
    // The login's time-out is replaced by the one DatabaseWaits::connectTimeout derives from it,
    // so the attach waits no longer than that.
    bounded.connectTimeout = DatabaseWaits::connectTimeout(login.connectTimeout);
    // Has no cancel callback but passes true, as step does.
    DatabaseWaits::Wait wait(nullptr, true);
    const auto started = std::chrono::steady_clock::now();
    try {
        return guarded(lib, noParams, [&]() -> std::unique_ptr<Connection> {
            ThrowStatusWrapper st(status.status);
            const auto dpb = dpbFor(lib, st, bounded, false);
            // The attachment goes straight into the FbConnection, whose destructor detaches it.
            IAttachment* att = lib.provider->attachDatabase(&st, where.c_str(), unsigned(dpb.size()), dpb.data());
            return std::make_unique<FbConnection>(lib, att);
        });
    } catch (Error& e) {
        // A server that took the whole time-out to fail is stalled, not just down.
        if (e.unreachable() && bounded.connectTimeout > 0 &&
            std::chrono::steady_clock::now() - started >= std::chrono::seconds(bounded.connectTimeout) - std::chrono::milliseconds(500)) {
            // The 500 ms margin counts a failure just short of the time-out as the time-out. With
            // 10 s, a failure after 9.6 s is stalled, while one after 2 s is only unreachable;
            // noteStalled tells DatabaseWaits.
            e.asStalled();
            DatabaseWaits::noteStalled();
        }
        throw;
    }
}

// Creates the database with UTF8, 8192-byte pages and dialect 3, then detaches at once. It takes
// no DatabaseWaits watch and keeps the login's own connect time-out.
void createFirebirdDatabase(const FirebirdLogin& login) {
    const std::string where = databaseString(login);  // checked before anything reaches the server
    const ClientLibrary& lib = clientLibrary(login.clientLibrary);
    StatusHolder status(lib.master);
    guarded(lib, noParams, [&] {
        ThrowStatusWrapper st(status.status);
        const auto dpb = dpbFor(lib, st, login, true);
        IAttachment* att = lib.provider->createDatabase(&st, where.c_str(), unsigned(dpb.size()), dpb.data());
        // A failed detach surfaces through guarded in the same way as a failed create.
        att->detach(&st);
    });
}

}  // namespace data::backend
