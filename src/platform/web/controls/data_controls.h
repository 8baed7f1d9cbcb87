#pragma once
// Data-aware controls: a control bound to a field of a data source. Before a handler runs, the
// browser's value is written into the field (the data set going into edit); the control always
// shows the current row. A value typed against another row than the current one is not written,
// and a field the source reports read-only takes no value from the browser. A field the source
// reports an error for shows the error beside the control. A value the field cannot take (the
// source throws while writing it) or the edit refuses (a date that is no date, a number out of
// its bounds) is that field's error: the edit keeps what was typed with the reason beside it, the
// field keeps its value, and the source learns of it (FieldSource::inputRefused), so that it
// stores nothing until the input is mended. The page goes on working.
//
// One template serves every kind of control: Bound<Edit>, Bound<Memo>, Bound<CheckBox>,
// Bound<ComboBox>, Bound<DatePicker> (named DBEdit, DBMemo, DBCheckBox, DBComboBox,
// DBDatePicker below). The arguments after the field are the control's own:
//   DBEdit edtsubject{this, "edtsubject", source, "SUBJECT"};
//   DBCheckBox cbprivate{this, "cbprivate", source, "PRIVATE", "Private", "T", "F"};  // caption, on, off
#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/web/controls/choice.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/pages/field_source.h"
#include "platform/web/controls/html_editor.h"
#include "platform/web/controls/number_controls.h"
#include "platform/web/pages/page.h"

namespace web {

namespace bound {

// How a kind of control reads and writes its value as the field's text.
template <class Base>
class Hooks;

// The reason shown when a field's source refuses a value without a message for users.
std::string refusedValueText();

// Text controls (Edit, Memo, DatePicker, TimePicker): the text is the field's text.
template <class Base>
    requires std::derived_from<Base, Edit>
class Hooks<Base> : public Base {
public:
    Hooks(FieldBinding binding, Container* parent, std::string name) : Base(parent, std::move(name)), binding_(std::move(binding)) {}
    std::string text() const override { return binding_.text(); }
    void setText(std::string t) override {
        this->clearRefusal();
        binding_.write(t);
    }

protected:
    void store(const std::string& value) override {
        try {
            binding_.write(value);
        } catch (const UserError& e) {
            this->refuse(value, e.what());
        } catch (const std::exception&) {
            this->refuse(value, refusedValueText());
        }
    }
    void refusalChanged() override {
        if (!binding_.bound()) return;
        refusedVersion_ = binding_.source->rowVersion();
        binding_.source->inputRefused(binding_.field, this->inputRefused() ? this->shownError() : std::string());
    }
    // Input refused against another row is forgotten when the control shows the current one.
    void showField() {
        if (this->inputRefused() && binding_.bound() && binding_.source->rowVersion() != refusedVersion_)
            this->clearRefusal();
    }
    FieldBinding binding_;

private:
    std::uint64_t refusedVersion_ = 0;
};

// Check boxes: the field holds checkedText or uncheckedText ("1", "-1", "True" and "true" also
// read as checked).
template <class Base>
    requires std::derived_from<Base, CheckBox>
class Hooks<Base> : public Base {
public:
    Hooks(FieldBinding binding, Container* parent, std::string name, std::string caption = {},
          std::string checkedText = "1", std::string uncheckedText = "0")
        : Base(parent, std::move(name), std::move(caption)), binding_(std::move(binding)),
          on_(std::move(checkedText)), off_(std::move(uncheckedText)) {}
    bool checked() const override {
        const std::string t = binding_.text();
        return t == on_ || t == "1" || t == "-1" || t == "True" || t == "true";
    }
    void setChecked(bool c) override { store(c); }

protected:
    void store(bool c) override { binding_.write(c ? on_ : off_); }
    void showField() {}
    FieldBinding binding_;

private:
    std::string on_, off_;
};

// Combo boxes whose items carry values: the field holds the selected item's value.
template <class Base>
    requires std::derived_from<Base, ComboBox>
class Hooks<Base> : public Base {
public:
    Hooks(FieldBinding binding, Container* parent, std::string name) : Base(parent, std::move(name)), binding_(std::move(binding)) {}

protected:
    void selectionChanged() override { binding_.write(this->selectedValue()); }
    void showField() { this->selectValue(binding_.text()); }
    FieldBinding binding_;
};

// The error text of a bound control, placed right after it (empty without an error).
std::string errorMarkup(const FieldBinding& binding, const std::string& controlName);

}  // namespace bound

template <class Base>
class Bound : public bound::Hooks<Base> {
public:
    template <class... Rest>
    Bound(Container* parent, std::string name, FieldSource& source, std::string field, Rest&&... rest)
        : bound::Hooks<Base>(FieldBinding{&source, std::move(field)}, parent, std::move(name),
                             std::forward<Rest>(rest)...) {}

    Html renderControl() override {
        this->showField();
        this->binding_.noteRendered();
        if constexpr (std::derived_from<Base, Edit>)
            if (this->inputRefused()) return Base::renderControl();  // the refusal's reason stands beside it
        return Base::renderControl() + raw(bound::errorMarkup(this->binding_, this->name()));
    }
    bool acceptsInput() const override { return Base::acceptsInput() && !this->binding_.readOnly(); }
    const FieldBinding& binding() const { return this->binding_; }
};

using DBEdit = Bound<Edit>;
using DBMemo = Bound<Memo>;
using DBCheckBox = Bound<CheckBox>;
using DBComboBox = Bound<ComboBox>;
using DBDatePicker = Bound<DatePicker>;  // the field's text is a date as "dd/mm/yyyy"
using DBHtmlEditor = Bound<HtmlEditor>;  // the field holds rich text (RTF)
using DBSpinEdit = Bound<SpinEdit>;      // the field holds the number as text

}  // namespace web
