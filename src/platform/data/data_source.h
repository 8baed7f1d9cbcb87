#pragma once
// A data source shows one query to data-aware consumers (web controls, reports) and links detail
// queries to it as their master.
#include "platform/data/query.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace data {

class DataSource {
public:
    enum class Change { Scrolled, FieldChanged, StateChanged, Closed };
    using Listener = std::function<void(Change)>;

    explicit DataSource(Query& q);
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
    ~DataSource();

    Query& dataSet() const { return *q_; }
    State state() const { return q_->state(); }

    // For data-aware controls: a field of the current row as text, set from text, and the states.
    std::string text(std::string_view field) const;
    void setText(std::string_view field, std::string_view text);
    void edit() { q_->edit(); }
    void post() { q_->post(); }
    void cancel() { q_->cancel(); }

    // Called after a scroll (also open, append, delete, cancel), a field change, a state change
    // or a close. Returns an id for unsubscribe.
    int subscribe(Listener l);
    void unsubscribe(int id);

    // Checks that run before each post of the data set (after its beforePost): one that throws
    // stops the post, and the row stays in edit. Returns an id for removePostCheck.
    int addPostCheck(std::function<void()> check);
    void removePostCheck(int id);

private:
    friend class Query;
    void notify(Change c);
    void checkPost() const;
    Query* q_;
    std::map<int, Listener> listeners_;
    std::map<int, std::function<void()>> postChecks_;
    std::vector<Query*> details_;
    int nextId_ = 1;
};

}  // namespace data
