// crm_budget_fill DATABASE
//
// Fills the ten monthly arrays of every CUSTOMERBUDGET row with the deterministic figures of
// budget_values.h. isql cannot write array elements, so the demo data needs this step.
// DATABASE is a connection string such as 127.0.0.1/3055:/abs/path/crm.fdb; the user name and
// password come from ISC_USER and ISC_PASSWORD, never from the command line, and are never printed.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <firebird/Interface.h>

#include "budget_values.h"

using namespace Firebird;

namespace {

// Owns an interface reference of the OO API.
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
    T* take() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_;
};

struct BudgetKey {
    std::string customer, item, store;
};

std::string textAt(IMessageMetadata* meta, ThrowStatusWrapper* st, const unsigned char* buf, unsigned i) {
    if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(st, i))) return {};
    const unsigned char* p = buf + meta->getOffset(st, i);
    std::string s;
    if ((meta->getType(st, i) & ~1u) == SQL_VARYING)
        s.assign(reinterpret_cast<const char*>(p + 2), *reinterpret_cast<const ISC_USHORT*>(p));
    else
        s.assign(reinterpret_cast<const char*>(p), meta->getLength(st, i));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void putText(IMessageMetadata* meta, ThrowStatusWrapper* st, unsigned char* buf, unsigned i, const std::string& s) {
    if ((meta->getType(st, i) & ~1u) != SQL_VARYING || s.size() > meta->getLength(st, i))
        throw std::runtime_error("unexpected key column type in CUSTOMERBUDGET");
    unsigned char* p = buf + meta->getOffset(st, i);
    *reinterpret_cast<ISC_USHORT*>(p) = static_cast<ISC_USHORT>(s.size());
    std::memcpy(p + 2, s.data(), s.size());
    *reinterpret_cast<short*>(buf + meta->getNullOffset(st, i)) = 0;
}

std::vector<BudgetKey> readKeys(IAttachment* att, ITransaction* tra, ThrowStatusWrapper* st) {
    Ref<IStatement> stmt(att->prepare(st, tra, 0, "SELECT CUSTOMER, ITEMCODE, STORE FROM CUSTOMERBUDGET", 3,
                                      IStatement::PREPARE_PREFETCH_METADATA));
    Ref<IMessageMetadata> meta(stmt->getOutputMetadata(st));
    std::vector<unsigned char> buf(meta->getMessageLength(st));
    Ref<IResultSet> rs(stmt->openCursor(st, tra, nullptr, nullptr, meta.get(), 0));
    std::vector<BudgetKey> keys;
    while (rs->fetchNext(st, buf.data()) == IStatus::RESULT_OK)
        keys.push_back({textAt(meta.get(), st, buf.data(), 0), textAt(meta.get(), st, buf.data(), 1),
                        textAt(meta.get(), st, buf.data(), 2)});
    rs->close(st);
    rs.take();
    return keys;
}

void fill(IAttachment* att, ITransaction* tra, ThrowStatusWrapper* st) {
    const std::vector<BudgetKey> keys = readKeys(att, tra, st);

    std::string sql = "UPDATE CUSTOMERBUDGET SET ";
    for (size_t a = 0; a < crmdb::kBudgetArrays.size(); ++a)
        sql += std::string(a ? ", " : "") + crmdb::kBudgetArrays[a] + " = ?";
    sql += " WHERE CUSTOMER = ? AND ITEMCODE = ? AND STORE = ?";
    Ref<IStatement> update(att->prepare(st, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
    Ref<IMessageMetadata> in(update->getInputMetadata(st));
    std::vector<unsigned char> buf(in->getMessageLength(st));
    const unsigned arrays = static_cast<unsigned>(crmdb::kBudgetArrays.size());

    for (const BudgetKey& key : keys) {
        std::fill(buf.begin(), buf.end(), 0);
        for (unsigned a = 0; a < arrays; ++a) {
            double slice[crmdb::kBudgetPeriods];
            for (int m = 1; m <= crmdb::kBudgetPeriods; ++m)
                slice[m - 1] = crmdb::budgetValue(key.customer, key.item, static_cast<int>(a), m);
            const std::vector<unsigned char> sdl = crmdb::budgetSliceSdl(crmdb::kBudgetArrays[a]);
            ISC_QUAD id{};  // a zero id makes putSlice create a new array
            att->putSlice(st, tra, &id, static_cast<unsigned>(sdl.size()), sdl.data(), 0, nullptr,
                          static_cast<int>(sizeof slice), reinterpret_cast<unsigned char*>(slice));
            if ((in->getType(st, a) & ~1u) != SQL_ARRAY)
                throw std::runtime_error(std::string("column ") + crmdb::kBudgetArrays[a] + " is not an array");
            std::memcpy(buf.data() + in->getOffset(st, a), &id, sizeof id);
            *reinterpret_cast<short*>(buf.data() + in->getNullOffset(st, a)) = 0;
        }
        putText(in.get(), st, buf.data(), arrays, key.customer);
        putText(in.get(), st, buf.data(), arrays + 1, key.item);
        putText(in.get(), st, buf.data(), arrays + 2, key.store);
        update->execute(st, tra, in.get(), buf.data(), nullptr, nullptr);
    }
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: crm_budget_fill DATABASE   (user and password from ISC_USER and ISC_PASSWORD)\n";
        return 2;
    }
    const std::string user = env("ISC_USER"), password = env("ISC_PASSWORD");
    if (user.empty() || password.empty()) {
        std::cerr << "crm_budget_fill: ISC_USER and ISC_PASSWORD must be set\n";
        return 2;
    }

    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    try {
        Ref<IXpbBuilder> dpb(master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, user.c_str());
        dpb->insertString(&status, isc_dpb_password, password.c_str());
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        Ref<IProvider> provider(master->getDispatcher());
        Ref<IAttachment> att(provider->attachDatabase(&status, argv[1], dpb->getBufferLength(&status),
                                                      dpb->getBuffer(&status)));
        Ref<ITransaction> tra(att->startTransaction(&status, 0, nullptr));
        try {
            fill(att.get(), tra.get(), &status);
            tra->commit(&status);
            tra.take();
        } catch (...) {
            try {
                tra->rollback(&status);
                tra.take();
            } catch (...) {
            }
            throw;
        }
        att->detach(&status);
        att.take();
    } catch (const FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::cerr << "crm_budget_fill: " << text << "\n";
        status.dispose();
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "crm_budget_fill: " << e.what() << "\n";
        status.dispose();
        return 1;
    }
    status.dispose();
    return 0;
}
