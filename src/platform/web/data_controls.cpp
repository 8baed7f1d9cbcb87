#include "platform/web/data_controls.h"

namespace web {

namespace {
FieldBinding bindingOf(FieldSource& s, std::string field) {
    FieldBinding b;
    b.source = &s;
    b.field = std::move(field);
    return b;
}
}  // namespace

DBEdit::DBEdit(Container* parent, std::string name, FieldSource& source, std::string field)
    : Edit(parent, std::move(name)), binding_(bindingOf(source, std::move(field))) {}
Html DBEdit::renderControl() {
    binding_.noteRendered();
    return Edit::renderControl();
}
bool DBEdit::acceptsInput() const { return Edit::acceptsInput() && !binding_.readOnly(); }
void DBEdit::store(const std::string& value) { binding_.write(value); }

DBMemo::DBMemo(Container* parent, std::string name, FieldSource& source, std::string field)
    : Memo(parent, std::move(name)), binding_(bindingOf(source, std::move(field))) {}
Html DBMemo::renderControl() {
    binding_.noteRendered();
    return Memo::renderControl();
}
bool DBMemo::acceptsInput() const { return Memo::acceptsInput() && !binding_.readOnly(); }
void DBMemo::store(const std::string& value) { binding_.write(value); }

DBCheckBox::DBCheckBox(Container* parent, std::string name, FieldSource& source, std::string field,
                       std::string caption, std::string checkedText, std::string uncheckedText)
    : CheckBox(parent, std::move(name), std::move(caption)), binding_(bindingOf(source, std::move(field))),
      on_(std::move(checkedText)), off_(std::move(uncheckedText)) {}
bool DBCheckBox::checked() const {
    std::string t = binding_.text();
    return t == on_ || t == "1" || t == "-1" || t == "True" || t == "true";
}
Html DBCheckBox::renderControl() {
    binding_.noteRendered();
    return CheckBox::renderControl();
}
bool DBCheckBox::acceptsInput() const {
    return CheckBox::acceptsInput() && !binding_.readOnly();
}
void DBCheckBox::store(bool c) { binding_.write(c ? on_ : off_); }

DBComboBox::DBComboBox(Container* parent, std::string name, FieldSource& source, std::string field)
    : ComboBox(parent, std::move(name)), binding_(bindingOf(source, std::move(field))) {}
Html DBComboBox::renderControl() {
    selectValue(binding_.text());
    binding_.noteRendered();
    return ComboBox::renderControl();
}
bool DBComboBox::acceptsInput() const {
    return ComboBox::acceptsInput() && !binding_.readOnly();
}
void DBComboBox::selectionChanged() { binding_.write(selectedValue()); }

DBDatePicker::DBDatePicker(Container* parent, std::string name, FieldSource& source, std::string field)
    : DatePicker(parent, std::move(name)), binding_(bindingOf(source, std::move(field))) {}
Html DBDatePicker::renderControl() {
    binding_.noteRendered();
    return DatePicker::renderControl();
}
bool DBDatePicker::acceptsInput() const {
    return DatePicker::acceptsInput() && !binding_.readOnly();
}
void DBDatePicker::store(const std::string& value) { binding_.write(value); }

}  // namespace web
