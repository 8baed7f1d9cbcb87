#include "platform/data/data_source.h"

#include <algorithm>

namespace data {

DataSource::DataSource(Query& q) : q_(&q) { q.sources_.push_back(this); }

DataSource::~DataSource() {
    for (Query* d : details_) d->master_ = nullptr;
    if (q_) {
        auto& v = q_->sources_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

std::string DataSource::text(std::string_view field) const { return q_->field(field).asString(); }

void DataSource::setText(std::string_view field, std::string_view text) { q_->field(field) = Value(text); }

int DataSource::subscribe(Listener l) {
    listeners_.emplace(nextId_, std::move(l));
    return nextId_++;
}

void DataSource::unsubscribe(int id) { listeners_.erase(id); }

int DataSource::addPostCheck(std::function<void()> check) {
    postChecks_.emplace(nextId_, std::move(check));
    return nextId_++;
}

void DataSource::removePostCheck(int id) { postChecks_.erase(id); }

void DataSource::checkPost() const {
    for (const auto& [id, check] : std::map<int, std::function<void()>>(postChecks_))
        if (check) check();
}

void DataSource::notify(Change c) {
    for (Query* d : std::vector<Query*>(details_)) d->masterChanged(int(c));
    for (auto& [id, l] : std::map<int, Listener>(listeners_))
        if (l) l(c);
}

}  // namespace data
