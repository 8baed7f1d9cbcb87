#pragma once
// A list of panels (a picture, a caption, a hint) with a filter box above it, drawn in the browser
// (wwwroot/js/panel_list.js). Items come through the data route a window at a time as the user
// scrolls; the filter box's text goes to the server as the user types (after a short pause), as
// the filter of the column "TEXT". A click on an item reaches the page only with a key this list
// sent.
//
//   web::PanelList qorcustlist{this, "qorcustlist", "edtcustfilter"};
//   qorcustlist.setItemHeight(36);
//   qorcustlist.setSource([this](const web::FetchRequest& r, web::FetchAnswer& a) {
//       ... r.filterText("TEXT"), r.offset, r.limit ...
//       web::PanelList::item(a, code, web::raw(caption), hint, pictureUrl);
//   });
//   qorcustlist.onItemClick([this](const std::string& code) { ... });
#include <functional>
#include <string>

#include "platform/web/controls/fetch_control.h"

namespace web {

class PanelList : public FetchControl {
public:
    using Source = std::function<void(const FetchRequest&, FetchAnswer&)>;

    // filterName: the id of the filter box (a text input that belongs to this control).
    PanelList(Container* parent, std::string name, std::string filterName);

    void setSource(Source source) { source_ = std::move(source); }
    void onItemClick(RowHandler handler) { onRowEvent("click", std::move(handler)); }
    void setItemHeight(int pixels) { itemHeight_ = pixels; }
    void setPlaceholder(std::string text) { placeholder_ = std::move(text); }
    // The items are fetched again from the top (the filter text stays).
    void reload();

    // One item of an answer: its caption is markup the code built; hint and picture address are text.
    static void item(FetchAnswer& answer, std::string key, const Html& caption, std::string hint, std::string picture);

    void fetch(const FetchRequest& request, FetchAnswer& answer) override;
    Html renderControl() override;

private:
    std::string filterName_;
    std::string placeholder_ = "Filter...";
    Source source_;
    int itemHeight_ = 36;
    unsigned generation_ = 0;
};

}  // namespace web
