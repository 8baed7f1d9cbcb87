#pragma once
// E-mailing a task: the message the task e-mail page sends through the session's SMTP client, and
// the mailto link that opens the same message in the phone's own mail program.
//
// The message always goes out from the logged-in user's stored address (USERDETAILS EMAIL); an
// address typed as the sender's becomes the Reply-To. It is plain text in UTF-8, with the task's
// documents marked for e-mail attached (only files of the upload folder). A message with an HTML
// body (the desktop task page's) goes out as HTML with its plain-text form as the alternative. Any failure, reaching
// the server included, gives the "Failed to send email " text: a message is reported as sent only
// when the server accepted it.
#include <string>

// What the user filled in on the page.
struct TaskEmail {
    std::string fromName;   // the sender's name
    std::string fromAddr;   // the address typed as the sender's: answers go there
    std::string to, cc;     // address lists (commas or semicolons)
    std::string bcc;        // address list; envelope only
    std::string subject;
    std::string body;       // plain text; line breaks of any kind
    std::string html;       // HTML body; when set, `body` is ignored and the text part made from it
};

inline constexpr const char* kEmailSent = "Email has been sent";
inline constexpr const char* kEmailFailed = "Failed to send email ";

// Sends `email` with the documents of the task `noteId` through CurrentSession().crmSMTP, set up
// first by setSMTPSettings. Returns kEmailSent, or kEmailFailed followed by two carriage returns
// and the reason (never a password).
std::string SendTaskEmail(const TaskEmail& email, const std::string& noteId);

// The result of SendTaskEmail as a notice shows it: its words as they are ("Email has been sent",
// or "Failed to send email ", two line breaks and the reason), each line break a "\n" (a notice
// shows "\n" as a break; a lone carriage return it would not).
std::string TaskEmailNotice(const std::string& result);

// "mailto:" + to + "?subject=" + subject + "&cc=" + cc + "&body=" + body, every part
// percent-encoded (the addresses keep their "@" and separating commas); line breaks of the body,
// of any kind, become "%0D%0A".
std::string TaskMailtoLink(const std::string& to, const std::string& subject, const std::string& cc,
                           const std::string& body);
