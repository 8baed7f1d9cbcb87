/*
 * Turns a Message into MIME text. render writes the top-level headers in a fixed order, then a
 * body that is a single text part or a multipart/alternative of text and HTML. With attachments,
 * that body is wrapped as the first part of a multipart/mixed. Addresses, header names, content
 * types and attachment files are validated as the text is built, so an invalid message throws
 * mail::Error and no partial text is returned. Boundaries and the Message-ID come from a
 * per-thread random engine.
 */
#include "platform/mail/encoding.h"
#include "platform/mail/error.h"
#include "platform/mail/message.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace mail {

namespace {

namespace fs = std::filesystem;
using namespace encoding;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string randomHex(std::size_t bytes) {
    // Seeded once per thread from random_device; each byte gives two hex digits, so randomHex(16)
    // gives 32 characters.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned>(engine() & 0xFF);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string formatDate(std::chrono::system_clock::time_point when) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time is formatted in UTC with English names, independent of the locale; time_t 0 gives
    // "Thu, 01 Jan 1970 00:00:00 +0000".
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string formatAddress(const Address& a) {
    checkAddress(a.address);
    const std::string name = headerText(a.name);
    // A blank or empty name gives the bare address without angle brackets.
    if (name.find_first_not_of(' ') == std::string::npos) return a.address;
    return displayName(name) + " <" + a.address + ">";
}

std::string addressHeader(std::string_view name, const std::vector<Address>& list) {
    std::string out = std::string(name) + ": ";
    std::size_t lineLength = out.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string item = formatAddress(list[i]);
        if (i + 1 < list.size()) item += ',';
        // An encoded name may span several lines; only its first line decides whether it fits
        // after the blank.
        const std::size_t firstLine = std::min(item.find('\r'), item.size());
        if (i > 0) {
            // Folds before an item that would push the current line past 78 characters; the fold's
            // leading blank counts as 1.
            if (lineLength + 1 + firstLine > 78) {
                out += "\r\n ";
                lineLength = 1;
            } else {
                out += ' ';
                ++lineLength;
            }
        }
        out += item;
        const auto lastBreak = item.rfind('\n');
        // After an item with breaks, the line length is that of the item's last line.
        lineLength = lastBreak == std::string::npos ? lineLength + item.size() : item.size() - lastBreak - 1;
    }
    return out + "\r\n";
}

std::string contentTypeOf(const std::string& fileName) {
    static const std::map<std::string, std::string> types{
        {".pdf", "application/pdf"},   {".txt", "text/plain"},         {".htm", "text/html"},
        {".html", "text/html"},        {".csv", "text/csv"},           {".rtf", "application/rtf"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},        {".png", "image/png"},
        {".gif", "image/gif"},         {".bmp", "image/bmp"},          {".zip", "application/zip"},
        {".xml", "application/xml"},   {".doc", "application/msword"}, {".xls", "application/vnd.ms-excel"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"}};
    // The extension is compared in lower case, so "REPORT.PDF" gives application/pdf; an unknown
    // extension gives application/octet-stream.
    const auto it = types.find(lower(fs::path(fileName).extension().string()));
    return it != types.end() ? it->second : "application/octet-stream";
}

// The base name of a path written with either separator.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool validContentType(const std::string& t) {
    const auto slash = t.find('/');
    // Requires a non-empty type and subtype, and allows only letters, digits and "/.+-_", so a
    // value cannot add parameters or lines to the header.
    if (slash == std::string::npos || slash == 0 || slash + 1 == t.size()) return false;
    return std::all_of(t.begin(), t.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("/.+-_").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string textPart(const std::string& subtype, const std::string& body) {
    return "Content-Type: text/" + subtype + "; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + quotedPrintable(body);
}

std::string attachmentPart(const Attachment& a) {
    std::ifstream in(a.path, std::ios::binary);
    // Only the base name is shown, whether it comes from the name or the path, so error texts and
    // headers hold no directory.
    const std::string name = headerText(a.name.empty() ? baseName(a.path) : baseName(a.name));
    if (!in) throw Error("The attachment \"" + name + "\" cannot be read");
    std::ostringstream data;
    data << in.rdbuf();
    // A read error after opening also throws, instead of attaching a truncated file.
    if (in.bad()) throw Error("The attachment \"" + name + "\" cannot be read");
    const std::string type = a.contentType.empty() ? contentTypeOf(name) : lower(a.contentType);
    if (!validContentType(type)) throw Error("\"" + headerText(type) + "\" is not a content type");
    return "Content-Type: " + type + ";\r\n " + nameParameter(name) + "\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment;\r\n " + filenameParameter(name) + "\r\n\r\n" +
           base64Lines(data.str());
}

std::string multipart(const std::string& subtype, const std::vector<std::string>& parts) {
    // "=_part_" plus 24 random hex digits; a clash with part content is unlikely.
    const std::string boundary = "=_part_" + randomHex(12);
    std::string out = "Content-Type: multipart/" + subtype + ";\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    // The CRLF before each "--boundary" belongs to the delimiter, so each part ends without one of
    // its own.
    for (const auto& p : parts) out += "\r\n--" + boundary + "\r\n" + p;
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

const char* const managedHeaders[] = {
    "from", "to", "cc", "bcc", "reply-to", "subject", "date", "message-id", "mime-version", "sender",
    "x-mailer", "disposition-notification-to", "content-type", "content-transfer-encoding",
    "content-disposition", "return-path", "received"};

void checkHeaderName(const std::string& name) {
    // A header name is 1 to 76 letters, digits, '-' or '_'; the comparison below is
    // case-insensitive, so "SUBJECT" is refused too.
    const bool token = !name.empty() && name.size() <= 76 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
    if (!token) throw Error("\"" + headerText(name.substr(0, 80)) + "\" is not a header name");
    for (const char* m : managedHeaders)
        if (lower(name) == m) throw Error("The header \"" + name + "\" is set by the message itself");
}

}  // namespace

std::string render(const Message& m, std::string_view mailAgent) {
    std::string out;
    out += "Date: " + formatDate(m.date.value_or(std::chrono::system_clock::now())) + "\r\n";
    out += addressHeader("From", {m.from});
    if (!m.replyTo.empty()) out += addressHeader("Reply-To", m.replyTo);
    if (!m.to.empty()) out += addressHeader("To", m.to);
    if (!m.cc.empty()) out += addressHeader("Cc", m.cc);
    // Bcc addresses are checked but written nowhere in the text.
    for (const auto& a : m.bcc) checkAddress(a.address);
    out += unstructuredHeader("Subject", m.subject);
    // From was already checked by addressHeader, so '@' is present here.
    const std::string domain = m.from.address.substr(m.from.address.rfind('@') + 1);
    out += "Message-ID: <" + randomHex(16) + "@" + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    if (!mailAgent.empty()) out += unstructuredHeader("X-Mailer", mailAgent);
    if (m.readReceiptTo) out += addressHeader("Disposition-Notification-To", {*m.readReceiptTo});
    for (const auto& [name, value] : m.headers) {
        checkHeaderName(name);
        out += unstructuredHeader(name, value);
    }

    // The body starts with its own Content-Type line, which continues the header block above, so
    // nothing may be written between them.
    std::string body;
    if (!m.html.empty() && !m.text.empty())
        body = multipart("alternative", {textPart("plain", m.text), textPart("html", m.html)});
    else if (!m.html.empty())
        body = textPart("html", m.html);
    else
        body = textPart("plain", m.text);
    const bool singlePart = m.html.empty() || m.text.empty();

    if (!m.attachments.empty()) {
        std::vector<std::string> parts{body};
        for (const auto& a : m.attachments) parts.push_back(attachmentPart(a));
        body = multipart("mixed", parts);
    } else if (singlePart) {
        body += "\r\n";
    }
    return out + body;
}

}  // namespace mail
