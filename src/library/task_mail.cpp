/*
 * Turns a filled task e-mail form into a mail message and sends it, or into a mailto link.
 * SendTaskEmail applies the SMTP settings, has buildMessage assemble sender, recipients, body and
 * the task's attachments, stores the message in the session and sends that copy. Any error it
 * catches becomes the failure text. mailtoPart percent-encodes each part of the link, keeps chosen
 * characters raw and turns every line break into CR LF.
 */
#include "library/task_mail.h"

#include "library/crm_lookups.h"
#include "library/mail_settings.h"
#include "library/rich_text.h"
#include "library/task_documents.h"
#include "platform/mail/address.h"
#include "platform/mail/error.h"
#include "platform/text/line_ends.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <chrono>

namespace {

Poco::Logger& log() { return Poco::Logger::get("mail"); }

// Two carriage returns separate the fixed failure words from the reason; TaskEmailNotice later
// turns them into notice line breaks.
std::string failed(const std::string& reason) { return std::string(kEmailFailed) + "\r\r" + reason; }

// The message as the user filled it, from the user's stored address.
mail::Message buildMessage(const TaskEmail& email, const std::string& noteId) {
    auto& s = CurrentSession();
    // A user without a stored address cannot send: the mail::Error thrown below reaches
    // SendTaskEmail and becomes the failure text.
    const std::string sender = GetUserEmail(s.UserID);
    if (sender.empty()) throw mail::Error("No e-mail address is stored for your user.");
    mail::Message m;
    m.from = {Poco::trim(email.fromName), sender};
    // Reply-To starts as the stored address with no name. A typed sender address replaces it, with
    // the From name, once it is parsed and checked.
    m.replyTo = {{{}, sender}};
    if (!Poco::trim(email.fromAddr).empty()) {
        const mail::Address typed = mail::parseAddress(email.fromAddr);
        mail::checkAddress(typed.address);
        m.replyTo = {{m.from.name, typed.address}};
    }
    if (GetSendNotify()) m.readReceiptTo = mail::Address{{}, sender};
    m.to = mail::parseAddressList(email.to);
    m.cc = mail::parseAddressList(email.cc);
    m.bcc = mail::parseAddressList(email.bcc);
    m.subject = email.subject;
    if (email.html.empty()) {
        m.text = email.body;
    } else {
        m.html = email.html;
        // With an HTML body the plain-text part is made from the HTML, so the form's plain body is
        // not used at all.
        m.text = HTMLToPlainText(email.html);
    }
    m.date = std::chrono::system_clock::now();
    m.attachments = GetTaskEmailAttachments(noteId);
    return m;
}

// One part of a mailto link: everything but unreserved characters percent-encoded, each line
// break as CR LF; `keep` lists characters that stay as they are.
std::string mailtoPart(const std::string& text, std::string_view keep = {}) {
    std::string out;
    std::string run;
    auto flush = [&] {
        out += web::encodeUrl(run);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair is taken as one break, so "a\r\nb" gives "a%0D%0Ab". A lone "\r" or
            // "\n" also gives one "%0D%0A", so "\r\r" gives two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            flush();
            out += "%0D%0A";
        } else if (keep.find(c) != std::string_view::npos) {
            flush();
            out += c;
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

}  // namespace

std::string SendTaskEmail(const TaskEmail& email, const std::string& noteId) {
    auto& s = CurrentSession();
    try {
        // The settings are applied before the message is built and inside the try, so their errors
        // also become the failure text.
        setSMTPSettings();
        const mail::Message m = buildMessage(email, noteId);
        // The built message is copied into the session state, and that session copy is what the
        // client sends.
        s.IdMessage1 = m;
        s.crmSMTP.send(s.IdMessage1);
    } catch (const mail::Error& e) {
        log().warning("Task %s not e-mailed: %s", noteId, std::string(e.what()));
        return failed(e.what());
    } catch (const DocumentError& e) {
        log().warning("Task %s not e-mailed: %s", noteId, std::string(e.what()));
        return failed(e.what());
    } catch (const std::exception& e) {
        // Database and file errors: the details go to the log only.
        log().error("Task %s not e-mailed: %s", noteId, std::string(e.what()));
        return failed("The message could not be prepared.");
    }
    return kEmailSent;
}

std::string TaskEmailNotice(const std::string& result) {
    // The words stand as they are; only the line breaks become the notice's.
    return text::unixLineEnds(result);
}

std::string TaskMailtoLink(const std::string& to, const std::string& subject, const std::string& cc,
                           const std::string& body) {
    // Only the To list is trimmed. Subject and body keep no character raw, so any "@" or "," in
    // them is encoded too.
    return "mailto:" + mailtoPart(Poco::trim(to), "@,") + "?subject=" + mailtoPart(subject) +
           "&cc=" + mailtoPart(cc, "@,") + "&body=" + mailtoPart(body);
}
