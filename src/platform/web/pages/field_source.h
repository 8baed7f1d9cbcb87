#pragma once
// What data-aware controls need from a data source: the current row's fields as text, writing
// them back (the data set going into edit first), and a way to learn that the row changed.
// The data layer's data source gets a thin adapter to these interfaces.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

class FieldSource {
public:
    virtual ~FieldSource() = default;
    virtual std::string fieldText(std::string_view field) const = 0;
    // May throw when the text does not convert (a UserError's text is shown to the user): the
    // control then shows the input refused, and the field keeps its value.
    virtual void setFieldText(std::string_view field, const std::string& text) = 0;
    virtual void ensureEdit() = 0;
    virtual bool fieldReadOnly(std::string_view /*field*/) const { return false; }
    // A message about the field's value that its control shows beside it; empty: none.
    virtual std::string fieldError(std::string_view /*field*/) const { return {}; }
    // The control of `field` refused what the user typed, for `reason`; an empty reason: it takes
    // input again. A source that stores rows stores none while one of its fields is refused.
    virtual void inputRefused(std::string_view /*field*/, const std::string& /*reason*/) {}
    // Changes whenever the current row changes (scroll, open, refresh, post of another row).
    virtual std::uint64_t rowVersion() const = 0;
};

// The rows of a list query as (key, display) pairs, for look-up combos.
class ListSource {
public:
    virtual ~ListSource() = default;
    virtual std::vector<std::pair<std::string, std::string>> listItems(std::string_view keyField,
                                                                       std::string_view displayField) = 0;
};

// A control's binding to one field.
struct FieldBinding {
    FieldSource* source = nullptr;
    std::string field;
    std::uint64_t renderedVersion = 0;
    bool rendered = false;

    bool bound() const { return source != nullptr; }
    bool readOnly() const { return !source || source->fieldReadOnly(field); }
    std::string text() const { return source ? source->fieldText(field) : std::string(); }
    std::string error() const { return source ? source->fieldError(field) : std::string(); }
    void noteRendered() {
        if (source) {
            renderedVersion = source->rowVersion();
            rendered = true;
        }
    }
    // Writes a browser value into the field when the browser showed this same row and the
    // value differs. Returns false when the value was not taken.
    bool write(const std::string& value) {
        if (readOnly()) return false;
        if (rendered && renderedVersion != source->rowVersion()) return false;
        if (source->fieldText(field) == value) return true;
        source->ensureEdit();
        source->setFieldText(field, value);
        return true;
    }
};

}  // namespace web
