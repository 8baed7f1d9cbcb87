#pragma once
// A form over one record. Bound controls are bound to the form rather than to the record: the
// form keeps what the user typed into each field, with that field's error and read-only state,
// and writes the record only when every field is valid. A field whose value fails its check keeps
// the user's input and shows the error beside its control; nothing is lost until the user cancels.
//
//   RecordForm form{record};                                        // a RecordSource
//   form.field("SUBJECT", RecordForm::required("Enter a subject."));
//   form.field("REFNO").setReadOnly(true);                          // never written from the browser
//   DBEdit edtsubject{this, "edtsubject", form, "SUBJECT"};
//   Button btnsave{this, "btnsave", "Save", [this] { if (form.post()) notify("Saved"); }};
//   Button btncancel{this, "btncancel", "Cancel", [this] { form.cancel(); }};
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/web/pages/field_source.h"

namespace web {

// A record that a form edits: its fields as text, and posting or cancelling its pending changes.
// (The data layer's queries get an adapter to this interface.)
class RecordSource : public FieldSource {
public:
    // Stores the row being edited; throws when it cannot (the form shows the failure).
    virtual void post() = 0;
    // Leaves the edit and forgets its changes.
    virtual void cancel() = 0;
};

class RecordForm : public FieldSource {
public:
    // A check of a field's text: the error text, or empty when the value is valid.
    using Check = std::function<std::string(const std::string& text)>;

    explicit RecordForm(RecordSource& record) : record_(record) {}

    class Field {
    public:
        Field& check(Check c);
        Field& setReadOnly(bool r) {
            readOnly_ = r;
            return *this;
        }

    private:
        friend class RecordForm;
        std::vector<Check> checks_;
        bool readOnly_ = false;
        bool changed_ = false;
        std::string input_;
        std::string error_;
        std::string refused_;  // why the field's control refused the user's input
    };

    // Declares a field (once; later calls give the same field) with an optional check.
    Field& field(const std::string& name, Check check = {});

    // The text the form shows: the user's input when there is one, else the record's.
    std::string value(std::string_view name) const;
    std::string error(std::string_view name) const;
    // Whether the user changed any field since the last post or cancel.
    bool modified() const;
    // Sets a field's error from outside the checks (e.g. a rule over several fields).
    void setError(std::string_view name, std::string error);

    // Checks every field and, when all are valid, writes the changed ones into the record and
    // posts it. False (with the errors beside the fields, and the input kept) when a check or a
    // write of a value fails; a failing post of the record throws and keeps the input as well.
    bool post();
    // Forgets the input and the errors and cancels the record's edit.
    void cancel();

    // Common checks.
    static Check required(std::string message);
    static Check maxLength(std::size_t n, std::string message);

    // --- FieldSource, for the bound controls ---
    std::string fieldText(std::string_view name) const override { return value(name); }
    // Keeps the text as the field's input; a read-only field takes nothing. The field's error
    // stays until the next post, cancel or setError (the browser's values arrive before a
    // handler runs, and only what a handler changes is drawn again).
    void setFieldText(std::string_view name, const std::string& text) override;
    void ensureEdit() override {}
    bool fieldReadOnly(std::string_view name) const override;
    std::string fieldError(std::string_view name) const override { return error(name); }
    // A field whose control refused the user's input makes post() fail with that reason beside it.
    void inputRefused(std::string_view name, const std::string& reason) override;
    std::uint64_t rowVersion() const override { return record_.rowVersion(); }

private:
    // Input typed against another row than the current one is dropped.
    void sync() const;
    std::string runChecks(const Field& f, const std::string& text) const;
    const Field* find(std::string_view name) const;

    RecordSource& record_;
    mutable std::map<std::string, Field, std::less<>> fields_;
    mutable std::uint64_t inputVersion_ = 0;
};

}  // namespace web
