#pragma once
// An e-mail message as the pages fill it, and its MIME form.
#include "platform/mail/address.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mail {

struct Attachment {
    std::string path;         // the file to attach
    std::string name;         // the name the recipient sees; empty: the file's base name
    std::string contentType;  // empty: from the name's extension
};

struct Message {
    Address from;
    std::vector<Address> to, cc, bcc;  // Bcc goes to the envelope only, never into a header
    std::vector<Address> replyTo;
    std::string subject;
    std::string text;  // plain text body (UTF-8)
    std::string html;  // HTML body (UTF-8); with a text body the two are alternatives
    std::vector<Attachment> attachments;
    std::optional<Address> readReceiptTo;  // Disposition-Notification-To
    std::vector<std::pair<std::string, std::string>> headers;  // further header lines
    std::optional<std::chrono::system_clock::time_point> date;  // empty: now
};

// The message in MIME form with CRLF line ends, ready for SMTP: UTF-8 throughout; headers
// encoded by RFC 2047 where they hold more than ASCII; text parts quoted-printable and
// attachments base64 with lines of at most 76 characters; attachment names by RFC 2231 (and
// RFC 2047 for older readers). Line breaks in header values from outside are replaced by
// blanks; invalid addresses and header names throw mail::Error, as do unreadable attachments.
// `mailAgent`, when given, is the X-Mailer header.
std::string render(const Message& message, std::string_view mailAgent = {});

}  // namespace mail
