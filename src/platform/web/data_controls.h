#pragma once
// Data-aware controls: bound to a field of a data source. Before a handler runs, the browser's
// value is written into the field (the data set going into edit); the control always shows the
// current row. A value typed against another row than the current one is not written.
#include <string>

#include "platform/web/choice.h"
#include "platform/web/controls.h"
#include "platform/web/date_time.h"
#include "platform/web/field_source.h"

namespace web {

class DBEdit : public Edit {
public:
    DBEdit(Container* parent, std::string name, FieldSource& source, std::string field);
    std::string text() const override { return binding_.text(); }
    void setText(std::string text) override { binding_.write(text); }
    Html renderControl() override;
    bool acceptsInput() const override;

protected:
    void store(const std::string& value) override;

private:
    FieldBinding binding_;
};

class DBMemo : public Memo {
public:
    DBMemo(Container* parent, std::string name, FieldSource& source, std::string field);
    std::string text() const override { return binding_.text(); }
    void setText(std::string text) override { binding_.write(text); }
    Html renderControl() override;
    bool acceptsInput() const override;

protected:
    void store(const std::string& value) override;

private:
    FieldBinding binding_;
};

class DBCheckBox : public CheckBox {
public:
    DBCheckBox(Container* parent, std::string name, FieldSource& source, std::string field, std::string caption = {},
               std::string checkedText = "1", std::string uncheckedText = "0");
    bool checked() const override;
    void setChecked(bool c) override { store(c); }
    Html renderControl() override;
    bool acceptsInput() const override;

protected:
    void store(bool c) override;

private:
    FieldBinding binding_;
    std::string on_, off_;
};

// A combo whose items carry values; the bound field holds the selected item's value.
class DBComboBox : public ComboBox {
public:
    DBComboBox(Container* parent, std::string name, FieldSource& source, std::string field);
    Html renderControl() override;
    bool acceptsInput() const override;

protected:
    void selectionChanged() override;

private:
    FieldBinding binding_;
};

// The bound field's text is a date as "dd/mm/yyyy".
class DBDatePicker : public DatePicker {
public:
    DBDatePicker(Container* parent, std::string name, FieldSource& source, std::string field);
    std::string text() const override { return binding_.text(); }
    void setText(std::string text) override { binding_.write(text); }
    Html renderControl() override;
    bool acceptsInput() const override;

protected:
    void store(const std::string& value) override;

private:
    FieldBinding binding_;
};

}  // namespace web
