/*
 * Answers the browser's requests for a window of panel items and draws the list's frame. fetch
 * passes each request to the source callback set by code, then escapes every caption cell that was
 * not added as markup, so plain text cannot add tags. renderControl writes the item height, a
 * generation counter and the row events into a JSON config attribute beside an empty filter box
 * and item container. reload bumps that counter and calls refresh.
 */
#include "platform/web/controls/panel_list.h"

#include <nlohmann/json.hpp>

#include "platform/web/markup/escape.h"

namespace web {

PanelList::PanelList(Container* parent, std::string name, std::string filterName)
    : FetchControl(parent, std::move(name), {"TEXT"}), filterName_(std::move(filterName)) {}

void PanelList::reload() {
    ++generation_;
    refresh();
}

void PanelList::item(FetchAnswer& answer, std::string key, const Html& caption, std::string hint, std::string picture) {
    // The caption goes in through markup, so fetch leaves it unescaped; hint and picture are plain
    // cells.
    answer.add(std::move(key)).markup("caption", caption).cell("hint", std::move(hint)).cell("picture", std::move(picture));
}

void PanelList::fetch(const FetchRequest& request, FetchAnswer& answer) {
    // With no source set, the answer gets no rows here.
    if (source_) source_(request, answer);
    // Only captions built as markup are sent as markup.
    for (auto& row : answer.rows)
        for (auto& [column, text] : row.cells)
            if (column == "caption" && !row.isMarkup(column)) text = escapeHtml(text);
}

Html PanelList::renderControl() {
    const nlohmann::json cfg = {{"itemHeight", itemHeight_}, {"generation", generation_}, {"events", rowEvents()}};
    return raw("<div" + attrs("panellist", "web-panel-list") + " data-config=\"" + escapeAttr(cfg.dump()) +
               "\"><input type=\"text\" class=\"web-panel-filter\" id=\"" + escapeAttr(filterName_) +
               "\" placeholder=\"" + escapeAttr(placeholder_) + "\" autocomplete=\"off\">"
               "<div class=\"web-panel-items\"></div></div>");
}

}  // namespace web
