// The desktop task page's e-mail dialog: filled from the task, its code's e-mail rule and the
// user, sent as HTML with the task's documents marked for e-mail.
#include "activitypages/desktop_task_page.h"

#include "library/crm_lookups.h"
#include "library/task_mail.h"
#include "platform/web/markup/escape.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {

// The notes as HTML: escaped, each line break a "<br/>".
std::string notesHtml(const std::string& notes) {
    std::string out;
    const std::string text = web::escapeHtml(notes);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br/>";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void TqorTaskMaint::ShowTaskEmail() {
    // A mail that could not be sent comes back as the user left it (recipients, subject, text).
    if (FMailUnsent) {
        dlgTaskEmail.open();
        dlgTaskEmail.refresh();
        return;
    }
    auto& t = us.tblTasks;
    int emailType = 0;
    std::string codeAddress;
    bool excludeSignature = false;
    if (!GetTaskCodeEmail(t["SUBTASK"].asInteger(), emailType, codeAddress, excludeSignature)) emailType = 0;

    edtFrom.setText(us.Username);
    edtfromAddr.setText(GetUserEmail(us.UserID));
    switch (emailType) {
    case 2: edtTo.setText(codeAddress); break;
    case 3: edtTo.setText(std::string()); break;
    default: edtTo.setText(us.TaskEmail); break;
    }
    if (emailType == 4) edtCC.setText(codeAddress);
    edtEmlSubject.setText(t["SUBJECT"].asString());

    // Every text from the records is escaped: the body is markup built here.
    std::string body = "<span style=\"font-size:small;font-family:arial, helvetica, sans-serif\">" +
                       notesHtml(t["NOTES"].asString());
    body += "<br/><br/>" + notesHtml(GetUserSignature(us.UserID, excludeSignature));
    body += "<br/><br/>" + web::escapeHtml(Poco::trim(us.TaskName)) + " (" + web::escapeHtml(Poco::trim(us.TaskAccount)) +
            ")</span>";
    edtEmlBody.setHtml(body);
    dlgTaskEmail.open();
    dlgTaskEmail.refresh();
}

void TqorTaskMaint::SendTaskEmailClick() {
    TaskEmail email;
    email.fromName = edtFrom.text();
    email.fromAddr = edtfromAddr.text();
    email.to = edtTo.text();
    email.cc = edtCC.text();
    email.bcc = edtBCC.text();
    email.subject = edtEmlSubject.text();
    email.html = edtEmlBody.html();
    us.ErrorMsg = SendTaskEmail(email, us.NoteID);
    us.ShowError = true;
    FMailUnsent = us.ErrorMsg != kEmailSent;
    notify(TaskEmailNotice(us.ErrorMsg), us.ErrorMsg == kEmailSent ? web::MessageKind::Information : web::MessageKind::Error);
    dlgTaskEmail.close();
}

void TqorTaskMaint::CancelTaskEmailClick() {
    FMailUnsent = false;
    dlgTaskEmail.close();
}
