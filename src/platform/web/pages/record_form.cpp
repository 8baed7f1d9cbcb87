#include "platform/web/pages/record_form.h"

#include "platform/text/utf8.h"

#include "platform/web/pages/page.h"

namespace web {

RecordForm::Field& RecordForm::Field::check(Check c) {
    if (c) checks_.push_back(std::move(c));
    return *this;
}

RecordForm::Field& RecordForm::field(const std::string& name, Check check) {
    Field& f = fields_[name];
    f.check(std::move(check));
    return f;
}

const RecordForm::Field* RecordForm::find(std::string_view name) const {
    sync();
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : &it->second;
}

void RecordForm::sync() const {
    if (inputVersion_ == record_.rowVersion()) return;
    for (auto& [name, f] : fields_) {
        f.changed_ = false;
        f.input_.clear();
        f.error_.clear();
        f.refused_.clear();
    }
    inputVersion_ = record_.rowVersion();
}

void RecordForm::inputRefused(std::string_view name, const std::string& reason) {
    sync();
    auto it = fields_.find(name);
    if (it == fields_.end()) it = fields_.emplace(std::string(name), Field{}).first;
    it->second.refused_ = reason;
}

std::string RecordForm::value(std::string_view name) const {
    const Field* f = find(name);
    return f && f->changed_ ? f->input_ : record_.fieldText(name);
}

std::string RecordForm::error(std::string_view name) const {
    const Field* f = find(name);
    return f ? f->error_ : std::string();
}

bool RecordForm::modified() const {
    sync();
    for (const auto& [name, f] : fields_)
        if (f.changed_) return true;
    return false;
}

void RecordForm::setError(std::string_view name, std::string error) {
    sync();
    auto it = fields_.find(name);
    if (it == fields_.end()) it = fields_.emplace(std::string(name), Field{}).first;
    it->second.error_ = std::move(error);
}

bool RecordForm::fieldReadOnly(std::string_view name) const {
    const Field* f = find(name);
    return (f && f->readOnly_) || record_.fieldReadOnly(name);
}

std::string RecordForm::runChecks(const Field& f, const std::string& text) const {
    for (const auto& c : f.checks_)
        if (std::string e = c(text); !e.empty()) return e;
    return {};
}

void RecordForm::setFieldText(std::string_view name, const std::string& text) {
    if (fieldReadOnly(name)) return;
    sync();
    auto it = fields_.find(name);
    if (it == fields_.end()) it = fields_.emplace(std::string(name), Field{}).first;
    Field& f = it->second;
    f.input_ = text;
    f.changed_ = text != record_.fieldText(name) || f.changed_;
    // The error changes only in post, cancel and setError: a handler's answer then shows it.
}

bool RecordForm::post() {
    sync();
    bool valid = true;
    for (auto& [name, f] : fields_) {
        if (f.readOnly_ && f.changed_) f.changed_ = false;  // never written from the browser
        f.error_ = !f.refused_.empty() ? f.refused_ : runChecks(f, f.changed_ ? f.input_ : record_.fieldText(name));
        valid = valid && f.error_.empty();
    }
    if (!valid) return false;
    if (!modified()) return true;

    record_.ensureEdit();
    for (auto& [name, f] : fields_) {
        if (!f.changed_) continue;
        try {
            record_.setFieldText(name, f.input_);
        } catch (const UserError& e) {
            f.error_ = e.what();
        } catch (const std::exception&) {
            f.error_ = "This value cannot be stored here.";
        }
        valid = valid && f.error_.empty();
    }
    if (!valid) {
        record_.cancel();
        inputVersion_ = record_.rowVersion();  // the input stays for the same row
        return false;
    }
    try {
        record_.post();
    } catch (...) {
        inputVersion_ = record_.rowVersion();  // the input stays; the caller shows the failure
        throw;
    }
    for (auto& [name, f] : fields_) {
        f.changed_ = false;
        f.input_.clear();
        f.error_.clear();
    }
    inputVersion_ = record_.rowVersion();
    return true;
}

void RecordForm::cancel() {
    for (auto& [name, f] : fields_) {
        f.changed_ = false;
        f.input_.clear();
        f.error_.clear();
        f.refused_.clear();
    }
    record_.cancel();
    inputVersion_ = record_.rowVersion();
}

RecordForm::Check RecordForm::required(std::string message) {
    return [message = std::move(message)](const std::string& text) {
        return text.find_first_not_of(" \t\r\n") == std::string::npos ? message : std::string();
    };
}

RecordForm::Check RecordForm::maxLength(std::size_t n, std::string message) {
    return [n, message = std::move(message)](const std::string& text) { return text::utf8::length(text) > n ? message : std::string(); };
}

}  // namespace web
