#pragma once
// The campaign activity page: the campaign activities running for the user; for the one touched,
// its campaign's header, products, prospects (status and assigned user editable) and tasks. From a
// prospect row the user creates or opens a task or a sales opportunity; Save changes stores the
// status and assignment of the rows; Complete Activity closes the activity and starts the next.
// Prospect rows follow the account access rule and the task grid the task access rule
// (src/library/account_access.h, task_access.h): what the user may not see is not listed, so no
// button acts on it.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class Tcrmcmpactivity : public ClassicPage {
public:
    explicit Tcrmcmpactivity(web::PageContext& ctx);

    // A prospect row as the page rendered it (keyed by its CMPPROSPECTS ID).
    struct ProspectRow {
        std::string source;      // "Customer" or "Prospect"
        std::string account;     // ACTCODE
        std::string status;      // ACTSTATUS "1".."5"
        std::string assigned;    // USERID, "-1" when nobody
        std::string oppId, reference, taskId;
    };

    web::Html renderCMPActivity();
    web::Html renderCMPProducts();
    void renderCMPProspects();
    void LoadTasks();
    void RenderCMPHeader();

    // Stores the status and assigned user of every prospect row the user edited, each row on its
    // own; the number of rows that could not be stored. The edits of rows that failed because the
    // database cannot be reached are kept for the next Save.
    int ApplyProspectChanges();

    const std::string& activityId() const { return FActivityID; }
    const std::string& campaignId() const { return FCmpID; }
    const std::map<std::string, ProspectRow>& prospectRows() const { return prospects_; }
    // The Assigned column's choices: value ("-1", user ids) and text.
    const std::vector<std::pair<std::string, std::string>>& assignedChoices() const { return assignedChoices_; }

private:
    std::string FActivityID, FCmpID, FAccount;
    int FActType = 0;
    std::map<std::string, ProspectRow> prospects_;
    std::map<std::string, std::map<std::string, std::string>> edits_;   // row key -> column -> value
    std::vector<std::pair<std::string, std::string>> assignedChoices_;

    web::ClickGrid cmpActivity{this, "CMPACTIVITY", [this](const std::string& v) { CMPActivityColumns0Click(v); }};
    web::Label txtcmpheader{this, "txtcmpheader"};
    web::DataGrid itemgrid;
    web::DataGrid taskgrid;

    web::Button btnapplyprospect{this, "btnapplyprospect", "Save changes", [this] { btnapplyprospectClick(); }};
    web::Button btnsalesopp{this, "btnsalesopp", "Create Sales Opportunity", [this] { btnsalesoppClick(); }};
    web::Button btneditopp{this, "btneditopp", "Edit Sales Opportunity", [this] { btneditoppClick(); }};
    web::Button btnrefresh{this, "btnrefresh", "Refresh Activity", [] {}};
    web::Button btnrefreshtask{this, "btnrefreshtask", "Refresh Tasks", [this] { btnrefreshtaskClick(); }};
    HomeButton btnReturn{this, "Return", "btnReturn"};
    web::Button btnCreateTask{this, "btnCreateTask", "Create Task", [this] { btnCreateTaskAsyncClick(); },
                              web::Button::Mode::Async};
    web::Button btnupdatetask{this, "btnupdatetask", "Update Task", [this] { btnupdatetaskAsyncClick(); },
                              web::Button::Mode::Async};
    web::Button btncompleteactivity{this, "btncompleteactivity", "Complete Activity",
                                    [this] { btncompleteactivityAsyncClick(); }, web::Button::Mode::Async};
    StandardButtons buttons{this, "Main menu"};

    void IWAppFormCreate();
    void IWAppFormRender() override;
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;

    void CMPActivityColumns0Click(const std::string& value);
    // Makes the activity the chosen one (kept in the session) when it still runs for the user;
    // touched: the user chose it now, and is told when it no longer does.
    void SelectActivity(const std::string& id, bool touched);
    void btnapplyprospectClick();
    void btncompleteactivityAsyncClick();
    void btnCreateTaskAsyncClick();
    void btnupdatetaskAsyncClick();
    void btnsalesoppClick();
    void btneditoppClick();
    void btnrefreshtaskClick();
    void itemgridCellEdit(const std::string& key, const std::string& column, const std::string& value);

    // The prospect row selected in the grid; null (with a notice) when none is.
    const ProspectRow* activeRow();
    // ContactType and CustomerNo or Prospect of the row, empty ContactCode, the campaign.
    void HandOverAccount(const ProspectRow& row);
};
