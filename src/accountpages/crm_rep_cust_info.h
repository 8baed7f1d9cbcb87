#pragma once
// The customer sheet: the current customer's master and address data, contacts, tasks and
// product sales with a graph of the top products, printed as a PDF download.
#include "corepages/classic_page.h"
#include "platform/data/query.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/files.h"

#include <optional>
#include <string>

class Tcrmrepcustinfo : public ClassicPage {
public:
    explicit Tcrmrepcustinfo(web::PageContext& ctx);

    void onCreate() override;

private:
    web::CheckBox cbgraphqty{this, "cbgraphqty", "Graph by quantity"};
    web::Edit edttopn{this, "edttopn", "20"};
    web::Button btnreport{this, "btnreport", "Get Report", [this] { btnreportClick(); }, web::Button::Mode::Async};
    web::Button btnreturn{this, "btnreturn", "Return", [this] { btnreturnClick(); }};
    StandardButtons buttons{this, "Main menu"};
    web::FileDownload download{this, "download"};

    data::Query qryCustomer, fibContactTask, qrySales, fibTasks;

    void btnreportClick();
    void btnreturnClick();
};

// The number of products of the graph as typed: a whole number from 1 to kMaxTopN, blanks around
// it allowed; anything else gives nothing.
inline constexpr int kMaxTopN = 100;
std::optional<int> ParseTopN(const std::string& text);
