/*
 * Prepares an e-mail for the session's current task and sends it. IWAppFormCreate fills the
 * sender, the recipient chosen by the sub-task code's e-mail type, the subject and a body built
 * from notes, signature and account. It also builds a mailto link from those same prefilled
 * values. btnemailClick sends what is on the page and compares the result with kEmailSent. A
 * success sets ShowError and returns to the caller, while a failure stays on the page. ShowResult
 * uses ShowError and ErrorMsg to pass the outcome to the next page as a notice.
 */
#include "activitypages/task_email_page.h"

#include "activitypages/task_list_page.h"
#include "corepages/main_menu.h"
#include "library/crm_lookups.h"
#include "library/task_mail.h"
#include "platform/web/markup/escape.h"
#include "platform/web/pages/session.h"
#include "records/user_session.h"

#include <Poco/String.h>

Tcrmtaskemail::Tcrmtaskemail(web::PageContext& ctx) : ClassicPage(ctx, "crmtaskemail.html"), us(UserSession()) {
    setTitle("Task Email");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    btnhome.onClick([this] { btnhomeClick(); });
    edtfromaddr.setAttribute("type", "email");
    edtbody.setAttribute("wrap", "soft");
    edtbody.setRows(10);
    IWAppFormCreate();
}

void Tcrmtaskemail::IWAppFormCreate() {
    auto& t = us.tblTasks;
    if (!t.active() || t.eof()) return;  // no current task: the render sends the user to the list

    int emailType = 0;
    std::string codeAddress;
    bool excludeSignature = false;
    // A null SUBTASK leaves type 0, which sends to the session's TaskEmail.
    if (!t["SUBTASK"].isNull()) GetTaskCodeEmail(t["SUBTASK"].asInteger(), emailType, codeAddress, excludeSignature);
    ActType = emailType;

    std::string recipient;
    // Type 2 sends to the code's address and type 3 leaves To empty. Type 4 sends to TaskEmail
    // with the code's address as CC below.
    switch (ActType) {
    case 2: recipient = codeAddress; break;
    case 3: break;
    default: recipient = us.TaskEmail; break;
    }
    edtFrom.setText(us.Username);
    edtfromaddr.setText(GetUserEmail(us.UserID));
    edtTo.setText(recipient);
    edtSubject.setText(t["SUBJECT"].asString());
    if (ActType == 4) edtCC.setText(codeAddress);

    // The notes, then (each as a line of its own, after two empty lines) the signature and the
    // account.
    edtbody.setText(t["NOTES"].asString() + "\r\n" + "\r\r" + GetUserSignature(us.UserID, excludeSignature) + "\r\n" +
                    "\r\r" + Poco::trim(us.TaskName) + " (" + Poco::trim(us.TaskAccount) + ")");

    // The link is built from the prefilled texts, so later edits on the page do not change it.
    const std::string link = TaskMailtoLink(edtTo.text(), edtSubject.text(), edtCC.text(), edtbody.text());
    taskmailto.setHtml(web::raw("<a class=\"crm-mailto\" href=\"" + web::escapeAttr(link) +
                                "\">Open in the mail app of this device</a>"));
}

void Tcrmtaskemail::IWAppFormRender() {
    if (!us.tblTasks.active() || us.tblTasks.eof()) MoveToPage<Tcrmtasks>();
}

void Tcrmtaskemail::btnemailClick() {
    auto& t = us.tblTasks;
    if (!t.active() || t.eof()) {
        MoveToPage<Tcrmtasks>();
        return;
    }
    TaskEmail email;
    email.fromName = edtFrom.text();
    email.fromAddr = edtfromaddr.text();
    email.to = edtTo.text();
    if (ActType == 4) email.cc = edtCC.text();  // a copy only for codes that ask for one
    email.subject = edtSubject.text();
    email.body = edtbody.text();
    // ErrorMsg holds SendTaskEmail's answer, and only kEmailSent counts as sent.
    us.ErrorMsg = SendTaskEmail(email, t["NOTEID"].asString());
    if (us.ErrorMsg != kEmailSent) {
        // A failed send stays on the page with everything typed; the message stays until the
        // user closes it.
        us.ShowError = false;
        // The message is converted to HTML, not inserted as raw markup.
        showMessage(web::raw(web::textToHtml(us.ErrorMsg)), web::MessageKind::Error);
        return;
    }
    us.ShowError = true;
    ReturnToCaller();
}

void Tcrmtaskemail::btnCancelClick() { ReturnToCaller(); }

void Tcrmtaskemail::btnhomeClick() {
    // Home also closes the task and carries a send result to the main menu.
    us.tblTasks.close();
    ShowResult();
    MoveToPage<Ttolvmain>();
}

void Tcrmtaskemail::ReturnToCaller() {
    us.tblTasks.close();
    ShowResult();
    if (us.CallForm.empty())
        MoveToPage<Tcrmtasks>();
    else
        us.MoveToPage(us.CallForm);
}

void Tcrmtaskemail::ShowResult() {
    // ShowError is true only after a successful send, so a cancel after a failed send shows
    // nothing.
    if (!us.ShowError) return;
    const bool sent = us.ErrorMsg == kEmailSent;
    session().notifyNext(us.ErrorMsg, sent ? web::MessageKind::Information : web::MessageKind::Error);
}
