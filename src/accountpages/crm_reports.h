#pragma once
// The report menu: the call list, the customer order regularity (by category or by sales code)
// and the accumulated budget, each printed as a PDF download. Each prints only the accounts and
// tasks the access rules let the user see (src/library/account_access.h, task_access.h).
#include "corepages/classic_page.h"
#include "platform/data/query.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/files.h"

#include <string>

class Tcrmreports : public ClassicPage {
public:
    explicit Tcrmreports(web::PageContext& ctx);

    void onCreate() override;

private:
    web::Button btncalllist{this, "btncalllist", "Call List", [this] { btncalllistClick(); }, web::Button::Mode::Async};
    web::Button btnCustomerOrder{this, "btnCustomerOrder", "Customer Order Regularity (Category)",
                                 [this] { btnCustomerOrderClick(btnCustomerOrder); }, web::Button::Mode::Async};
    web::Button btnSalesCodeOrder{this, "btnSalesCodeOrder", "Customer Order Regularity (Sales code)",
                                  [this] { btnCustomerOrderClick(btnSalesCodeOrder); }, web::Button::Mode::Async};
    web::Button btnaccbudget{this, "btnaccbudget", "Accumulated budget", [this] { btnaccbudgetClick(); },
                             web::Button::Mode::Async};
    StandardButtons buttons{this, "Main menu"};
    web::FileDownload download{this, "download"};

    data::Query fibTasks, fibProspects, qryCustomer, qrySupplier, qryHistory, fibaccBudget;

    web::Html tolvtemplatesUnknownTag(const std::string& tag) override;
    void btncalllistClick();
    void btnCustomerOrderClick(const web::Button& sender);
    void btnaccbudgetClick();
    void fibTasksAfterScroll(data::Query& tasks);
    void offer(const std::filesystem::path& pdf, const std::string& outputName);
};

// The end of the Monday-to-Sunday week that holds the day: its Sunday.
data::Date EndOfWeek(const data::Date& day);
