#pragma once
// Combo boxes: the items stay on the server, the browser sends the position of its choice.
#include <optional>
#include <string>
#include <vector>

#include "platform/web/controls/controls.h"
#include "platform/web/pages/field_source.h"

namespace web {

class ComboBox : public Control {
public:
    struct Item {
        std::string text;
        std::string value;
    };
    ComboBox(Container* parent, std::string name);

    void clear();
    void add(std::string text, std::string value = {});
    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }
    // -1: nothing selected.
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    const Item* selectedItem() const;
    std::string selectedText() const;
    std::string selectedValue() const;
    // Selects the first item with that value (nothing when there is none); true when found.
    bool selectValue(const std::string& value);
    // The text of the entry that stands for no selection; empty: no such entry.
    void setNoSelectionText(std::string t) { noSelection_ = std::move(t); }
    void onChange(Handler h) { change_ = std::move(h); }

    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;

protected:
    virtual void selectionChanged() {}
    std::vector<Item> items_;

private:
    int selected_ = -1;
    std::string noSelection_;
    Handler change_;
};

// A combo filled from a list query (key and display fields), optionally bound to a field
// that stores the key. The list is read again before each full render.
class LookupCombo : public ComboBox {
public:
    LookupCombo(Container* parent, std::string name, ListSource& list, std::string keyField, std::string displayField);
    void bind(FieldSource& source, std::string field);
    void reload();

    Html renderControl() override;
    void beforePageRender() override { loaded_ = false; }

protected:
    void selectionChanged() override;

private:
    void ensureLoaded();
    ListSource& list_;
    std::string keyField_, displayField_;
    FieldBinding binding_;
    bool loaded_ = false;
};

}  // namespace web
