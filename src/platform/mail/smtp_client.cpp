/*
 * Sends one message over SMTP through a libcurl easy handle created for each call. send first
 * checks the host, port, sender and every recipient, builds the recipient list and renders the
 * message text, so bad input throws mail::Error before any connection is made. The rendered text
 * reaches curl through readCallback and an Upload cursor on send's stack, which stays alive for
 * the whole of curl_easy_perform. Any curl failure becomes one Error whose text combines curl's
 * error buffer, the server's reply code and a TLS hint.
 */
#include "platform/mail/smtp_client.h"

#include "platform/mail/curl_handles.h"
#include "platform/mail/error.h"

#include <curl/curl.h>

#include <Poco/Logger.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace mail {

namespace {

// Read cursor over the rendered message. data is borrowed and must outlive the transfer, and
// offset counts the bytes already handed to curl.
struct Upload {
    const std::string* data;
    std::size_t offset = 0;
};

std::size_t readCallback(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    // Copies no more than the buffer curl offers (size * count), and returns 0 once offset reaches
    // the end, which ends the upload. For a 100-byte message and a 64-byte buffer the calls return
    // 64, 36 and then 0.
    const std::size_t n = std::min(size * count, up->data->size() - up->offset);
    std::memcpy(buffer, up->data->data() + up->offset, n);
    up->offset += n;
    return n;
}

void checkHost(const std::string& host) {
    if (host.empty()) throw Error("No SMTP server is set");
    // Only letters, digits, '.', '-', '_' and ':' pass (':' for IPv6 literals), so spaces, slashes
    // and '@' never reach the URL built in send.
    const bool ok = std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':';
    });
    if (!ok) throw Error("\"" + host + "\" is not an SMTP server name");
}

template <typename T>
void set(CURL* curl, CURLoption option, T value) {
    // Any setopt failure, including an option the linked libcurl does not know, aborts the send
    // with the same generic Error.
    if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw Error("The mail client cannot be set up");
}

}  // namespace

SmtpClient::SmtpClient(SmtpSettings settings) : settings_(std::move(settings)) {}

void SmtpClient::send(const Message& message) const {
    const SmtpSettings& s = settings_;
    checkHost(s.host);
    if (s.port <= 0 || s.port > 65535) throw Error("The SMTP port " + std::to_string(s.port) + " is not valid");
    checkAddress(message.from.address);
    libcurl::List recipients;
    std::size_t count = 0;
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const auto& a : *list) {
            checkAddress(a.address);
            // release hands the current list to curl_slist_append, which returns the new head, and
            // reset gives ownership back to the List holder.
            recipients.reset(curl_slist_append(recipients.release(), ("<" + a.address + ">").c_str()));
            if (!recipients) throw std::bad_alloc();
            ++count;
        }
    }
    // The count covers To, Cc and Bcc together, so only a message with all three lists empty is
    // refused here.
    if (count == 0) throw Error("The message has no recipient");
    const std::string data = render(message, s.mailAgent);

    libcurl::globalInit();
    libcurl::Easy curl(curl_easy_init());
    if (!curl) throw Error("The mail client cannot be set up");
    CURL* c = curl.get();
    const std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
    const std::string url = std::string(s.security == Security::ImplicitTls ? "smtps://" : "smtp://") + host +
                            ":" + std::to_string(s.port);
    set(c, CURLOPT_URL, url.c_str());
    set(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    set(c, CURLOPT_NOSIGNAL, 1L);
    set(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connectTimeout.count()));
    set(c, CURLOPT_TIMEOUT, static_cast<long>(s.timeout.count()));

    // A user name and password are never sent in clear: with them, TLS is required whatever the
    // settings ask for.
    const bool credentials = s.authentication != Authentication::None;
    // With credentials, None and StartTlsOptional are raised to required STARTTLS. ImplicitTls and
    // StartTlsRequired already require TLS, so tlsForced stays false for them.
    const bool tlsForced = credentials && (s.security == Security::None || s.security == Security::StartTlsOptional);
    if (tlsForced)
        Poco::Logger::get("mail").notice("SMTP " + s.host + ":" + std::to_string(s.port) +
                                         ": the login is sent over TLS only, so STARTTLS is required");
    switch (s.security) {
    case Security::None:
        set(c, CURLOPT_USE_SSL, static_cast<long>(tlsForced ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        break;
    case Security::ImplicitTls:
    case Security::StartTlsRequired: set(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)); break;
    case Security::StartTlsOptional:
        set(c, CURLOPT_USE_SSL, static_cast<long>(tlsForced ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        break;
    }
    set(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(c, CURLOPT_SSL_VERIFYPEER, 1L);
    set(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // With an empty caFile, curl keeps its default certificate store.
    if (!s.caFile.empty()) set(c, CURLOPT_CAINFO, s.caFile.c_str());

    // Login pins the mechanism with AUTH=LOGIN, and Sasl lets curl choose with AUTH=*.
    if (s.authentication != Authentication::None) {
        set(c, CURLOPT_USERNAME, s.user.c_str());
        set(c, CURLOPT_PASSWORD, s.password.c_str());
        set(c, CURLOPT_LOGIN_OPTIONS, s.authentication == Authentication::Login ? "AUTH=LOGIN" : "AUTH=*");
    }

    const std::string from = "<" + message.from.address + ">";
    set(c, CURLOPT_MAIL_FROM, from.c_str());
    set(c, CURLOPT_MAIL_RCPT, recipients.get());
    // curl keeps the addresses of upload and errors. Both live on this stack frame, and
    // curl_easy_perform finishes before send returns.
    Upload upload{&data};
    set(c, CURLOPT_UPLOAD, 1L);
    set(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    set(c, CURLOPT_READFUNCTION, &readCallback);
    set(c, CURLOPT_READDATA, &upload);
    char errors[CURL_ERROR_SIZE] = {0};
    set(c, CURLOPT_ERRORBUFFER, errors);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // When curl filled the error buffer, its text is more specific than the generic text for
        // the code.
        std::string text = errors[0] ? errors : curl_easy_strerror(rc);
        long reply = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
        // Appends the SMTP reply code (for example 550) only when the text does not already
        // contain it, which avoids "550 ... (server reply 550)".
        if (reply >= 400 && text.find(std::to_string(reply)) == std::string::npos)
            text += " (server reply " + std::to_string(reply) + ")";
        // Under forced TLS this code means the server offered no STARTTLS, so the hint explains
        // why a configuration without TLS still failed.
        if (tlsForced && rc == CURLE_USE_SSL_FAILED) {
            text += " (the mail server offers no TLS, and the login is never sent without it)";
            Poco::Logger::get("mail").warning("SMTP " + s.host + ":" + std::to_string(s.port) +
                                              " offers no STARTTLS: the message was not sent");
        }
        throw Error(text);
    }
}

}  // namespace mail
