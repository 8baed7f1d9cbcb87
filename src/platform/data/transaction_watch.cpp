#include "platform/data/transaction_watch.h"

#include <algorithm>
#include <mutex>

#include "platform/data/database_waits.h"
#include "platform/data/transaction.h"

namespace data {

namespace {

// Every live watch, so that a transaction destroyed on any thread leaves every list it is on.
std::mutex watchesMutex;
std::vector<TransactionWatch*> watches;
thread_local TransactionWatch* current = nullptr;

}  // namespace

TransactionWatch::TransactionWatch() : previous_(current) {
    if (!previous_) DatabaseWaits::beginWork();   // the outermost watch spans the unit of work
    std::lock_guard lock(watchesMutex);
    watches.push_back(this);
    current = this;
}

TransactionWatch::~TransactionWatch() {
    if (!previous_) DatabaseWaits::endWork();
    std::lock_guard lock(watchesMutex);
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
    current = previous_;
}

std::vector<Transaction*> TransactionWatch::leftOpen() const {
    std::vector<Transaction*> list;
    {
        std::lock_guard lock(watchesMutex);
        list = started_;
    }
    // Only transactions started by this thread's own work are asked, so nothing else uses them now.
    list.erase(std::remove_if(list.begin(), list.end(), [](Transaction* t) { return !t->active(); }), list.end());
    return list;
}

void TransactionWatch::started(Transaction* t) {
    TransactionWatch* w = current;
    if (!w) return;
    std::lock_guard lock(watchesMutex);
    if (std::find(w->started_.begin(), w->started_.end(), t) == w->started_.end()) w->started_.push_back(t);
}

void TransactionWatch::unreachable() {
    if (current) current->unreachable_ = true;   // only this thread writes its watch's flag
}

void TransactionWatch::gone(Transaction* t) {
    std::lock_guard lock(watchesMutex);
    for (TransactionWatch* w : watches) w->started_.erase(std::remove(w->started_.begin(), w->started_.end(), t), w->started_.end());
}

}  // namespace data
