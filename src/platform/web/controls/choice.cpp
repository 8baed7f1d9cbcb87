/*
 * Keeps combo box items and the selected position on the server. The rendered select uses
 * positions as option values, with -1 for no selection, and readValue takes back only such a
 * position. A changed position triggers selectionChanged. LookupCombo fills its items from a list
 * query's key and display pairs. It reads them once per page render, because beforePageRender
 * clears loaded_. When bound, it selects the field's stored key before rendering and writes the
 * key back after each change.
 */
#include "platform/web/controls/choice.h"

#include <charconv>

namespace web {

ComboBox::ComboBox(Container* parent, std::string name) : Control(parent, std::move(name)) {}

void ComboBox::clear() {
    items_.clear();
    selected_ = -1;
}

void ComboBox::add(std::string text, std::string value) { items_.push_back({std::move(text), std::move(value)}); }

void ComboBox::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    // The index is kept by position while it is still in range, so it may now point at a different
    // item.
    if (selected_ >= static_cast<int>(items_.size())) selected_ = -1;
}

void ComboBox::setSelectedIndex(int index) {
    // Negative or too-large indexes become -1.
    selected_ = (index >= 0 && index < static_cast<int>(items_.size())) ? index : -1;
}

const ComboBox::Item* ComboBox::selectedItem() const {
    return selected_ >= 0 && selected_ < static_cast<int>(items_.size()) ? &items_[static_cast<size_t>(selected_)]
                                                                        : nullptr;
}

std::string ComboBox::selectedText() const { return selectedItem() ? selectedItem()->text : std::string(); }
std::string ComboBox::selectedValue() const { return selectedItem() ? selectedItem()->value : std::string(); }

// The first match wins. A miss clears the selection.
bool ComboBox::selectValue(const std::string& value) {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].value == value) {
            selected_ = static_cast<int>(i);
            return true;
        }
    selected_ = -1;
    return false;
}

Html ComboBox::renderControl() {
    std::string s = "<select" + attrs("combo") + " data-v=\"" + escapeAttr(name()) + "\"" + disabledAttr() +
                    (change_ ? " data-ev=\"change\"" : "") + ">";
    // The -1 entry is written when there is a no-selection text or nothing is selected, so a
    // selected option always exists. Its text may be empty.
    if (!noSelection_.empty() || selected_ < 0)
        s += "<option value=\"-1\"" + std::string(selected_ < 0 ? " selected" : "") + ">" + escapeHtml(noSelection_) +
             "</option>";
    for (size_t i = 0; i < items_.size(); ++i)
        s += "<option value=\"" + std::to_string(i) + "\"" +
             (static_cast<int>(i) == selected_ ? " selected" : "") + ">" + escapeHtml(items_[i].text) + "</option>";
    return raw(s + "</select>");
}

void ComboBox::readValue(const std::string& value) {
    int pos = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), pos);
    // Only positions of the list (or "no selection") are taken; anything else is ignored.
    if (ec != std::errc() || p != value.data() + value.size()) return;
    // With 3 items, "-1" to "2" are taken and "3" is ignored.
    if (pos < -1 || pos >= static_cast<int>(items_.size())) return;
    if (pos != selected_) {
        selected_ = pos;
        selectionChanged();
    }
}

void ComboBox::handleEvent(const std::string& event, const std::string&) {
    if (event == "change" && change_) change_();
}

LookupCombo::LookupCombo(Container* parent, std::string name, ListSource& list, std::string keyField,
                         std::string displayField)
    : ComboBox(parent, std::move(name)), list_(list), keyField_(std::move(keyField)),
      displayField_(std::move(displayField)) {}

void LookupCombo::bind(FieldSource& source, std::string field) {
    binding_.source = &source;
    binding_.field = std::move(field);
}

void LookupCombo::reload() {
    std::vector<Item> items;
    // Each pair becomes an Item with display as its text and key as its value.
    for (auto& [key, display] : list_.listItems(keyField_, displayField_)) items.push_back({display, key});
    // The value, not the position, is kept. It is restored only when unbound, because a bound
    // combo takes its selection from the field at render.
    std::string keep = selectedValue();
    setItems(std::move(items));
    if (!binding_.bound() && !keep.empty()) selectValue(keep);
    loaded_ = true;
}

void LookupCombo::ensureLoaded() {
    if (!loaded_) reload();
}

Html LookupCombo::renderControl() {
    ensureLoaded();
    if (binding_.bound()) {
        // The field's text selects the item with that key. When no item has it, nothing is
        // selected.
        selectValue(binding_.text());
        binding_.noteRendered();
    }
    return ComboBox::renderControl();
}

void LookupCombo::selectionChanged() {
    // Clearing the selection writes an empty string.
    if (binding_.bound()) binding_.write(selectedValue());
}

}  // namespace web
