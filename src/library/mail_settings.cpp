#include "library/mail_settings.h"

#include "platform/data/query.h"
#include "platform/text/codepage.h"
#include "session/session_state.h"

#include <Poco/String.h>

#include <mutex>
#include <stdexcept>

namespace {

namespace sql {
constexpr const char* userSmtp = "SELECT SMTPUSER, SMTPPWD FROM USERDETAILS WHERE CRMID = :USERID";
constexpr const char* smtpSetting =
    "SELECT SMTPSERVER, SMPTPORTNO, SMTPUSER, SMTPPWD, SMTPAUTH, SMTPSSL, SSLVERSION FROM SMTPSETTING";
}  // namespace sql

std::mutex trustMutex;
std::string trustedCertificates;

std::string trusted() {
    std::lock_guard lock(trustMutex);
    return trustedCertificates;
}

// Characters Windows-1252 cannot hold cannot be part of a stored password.
std::string noFallback(char32_t) {
    throw std::invalid_argument("The SMTP password holds characters that cannot be stored.");
}

}  // namespace

mail::Authentication getSMTPAuth(int code) {
    switch (code) {
    case 2: return mail::Authentication::Login;
    case 3: return mail::Authentication::Sasl;
    default: return mail::Authentication::None;
    }
}

mail::Security getPOPUseTLS(int code) {
    switch (code) {
    case 2: return mail::Security::ImplicitTls;
    case 3: return mail::Security::StartTlsRequired;
    case 4: return mail::Security::StartTlsOptional;
    default: return mail::Security::None;
    }
}

SSLMethod getSSLMethod(int) { return SSLMethod::Negotiate; }

std::string EncodeSMTPPassword(const std::string& utf8Password) {
    // The inversion of EnDeCrypt without its trimming of the result, so that a password that
    // starts or ends in the byte 0xDF (a blank once inverted) keeps that character. Blanks at
    // either end of the password itself are dropped, as EnDeCrypt drops them when it decodes.
    std::string bytes = text::codepage::toWindows1252(Poco::trim(utf8Password), noFallback);
    for (auto& c : bytes) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    return bytes;
}

std::string DecodeSMTPPassword(const std::string& stored) {
    return text::codepage::decode(SessionState::EnDeCrypt(stored), text::codepage::windows1252);
}

void SetSMTPTrustedCertificates(std::string caFile) {
    std::lock_guard lock(trustMutex);
    trustedCertificates = std::move(caFile);
}

void getUserSMTP(std::string& userName, std::string& password) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::userSmtp, s.TransDefault};
    q.param("USERID", s.UserID).open();
    if (q.eof()) {
        userName.clear();
        password.clear();
        return;
    }
    userName = q["SMTPUSER"].asString();
    password = DecodeSMTPPassword(q["SMTPPWD"].asString());
}

void setSMTPSettings() {
    auto& s = CurrentSession();
    std::string ownUser, ownPassword;
    getUserSMTP(ownUser, ownPassword);

    data::Query q{s.qorcrm, sql::smtpSetting, s.TransDefault};
    q.open();
    mail::SmtpSettings settings;
    settings.mailAgent = kMailAgent;
    settings.caFile = trusted();
    settings.port = 0;
    if (!q.eof()) {
        settings.host = q["SMTPSERVER"].asString();
        settings.port = q["SMPTPORTNO"].asInteger();
        if (!Poco::trim(ownUser).empty()) {
            settings.user = ownUser;
            settings.password = ownPassword;
        } else {
            settings.user = q["SMTPUSER"].asString();
            settings.password = q["SMTPPWD"].asString();
        }
        settings.authentication = getSMTPAuth(q["SMTPAUTH"].asInteger());
        settings.security = getPOPUseTLS(q["SMTPSSL"].asInteger());
        // The TLS method of SSLVERSION is always "negotiate" (TLS 1.2 or later), which the client
        // does for every connection (getSSLMethod).
    }
    q.close();
    s.crmSMTP = mail::SmtpClient(std::move(settings));
}
