#pragma once
// The task e-mail page, reached from the task edit page's "Save/email" with the stored task still
// open in the session: sends the task as a plain-text e-mail with its documents marked for e-mail,
// or offers the same message as a mailto link for the phone's own mail program. A sent message
// returns to the caller (CallForm, else the task list), where "Email has been sent" is shown as a
// notice; a failed send stays on the page with the error shown until the user closes it, and
// everything typed kept for another try.
#include "corepages/classic_page.h"

class TIWUserSession;

class Tcrmtaskemail : public ClassicPage {
public:
    explicit Tcrmtaskemail(web::PageContext& ctx);

    // The e-mail type of the task's sub-activity code (TASKCODES EMAILTYPE): 2 to the code's
    // address, 3 to nobody, 4 to the contact with a copy to the code's address, else the contact.
    int ActType = 0;

private:
    TIWUserSession& us;

    web::Edit edtFrom{this, "edtFrom"};
    web::Edit edtfromaddr{this, "edtfromaddr"};
    web::Edit edtTo{this, "edtTo"};
    web::Edit edtCC{this, "edtCC"};
    web::Edit edtSubject{this, "edtSubject"};
    web::Memo edtbody{this, "edtbody"};
    web::Label taskmailto{this, "taskmailto"};
    web::Button btnemail{this, "btnemail", "Send email", [this] { btnemailClick(); }};
    web::Button btnCancel{this, "btnCancel", "Cancel", [this] { btnCancelClick(); }};
    HomeButton btnhome{this};
    ExitButton btnexit{this};
    LogoutButton btnlogout{this};

    void IWAppFormCreate();
    void IWAppFormRender() override;
    void btnemailClick();
    void btnCancelClick();
    void btnhomeClick();
    // Closes the task and moves to CallForm (the task list when empty), with the result of a
    // send as the next page's notice.
    void ReturnToCaller();
    void ShowResult();
};
