#pragma once
// Sending messages over SMTP with libcurl. Certificates are always verified and TLS is 1.2 or
// later; what the settings choose is whether and how TLS is used and how to authenticate.
#include "platform/mail/message.h"

#include <chrono>
#include <string>

namespace mail {

enum class Authentication {
    None,   // no AUTH
    Login,  // user name and password (AUTH LOGIN)
    Sasl,   // the strongest SASL mechanism both sides offer
};

enum class Security {
    None,              // plain SMTP
    ImplicitTls,       // TLS from the start (SMTPS, usually port 465)
    StartTlsRequired,  // STARTTLS; fails when the server does not offer it
    StartTlsOptional,  // STARTTLS when the server offers it, else plain
};

struct SmtpSettings {
    std::string host;
    int port = 25;
    std::string user;
    std::string password;
    Authentication authentication = Authentication::None;
    Security security = Security::None;
    std::string caFile;     // certificates to trust (PEM); empty: the system's store
    std::string mailAgent;  // the X-Mailer header; empty: none
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds timeout{300};  // the whole exchange
};

class SmtpClient {
public:
    explicit SmtpClient(SmtpSettings settings);

    const SmtpSettings& settings() const { return settings_; }

    // Connects, sends the message to every To, Cc and Bcc recipient and disconnects. Throws
    // mail::Error with a message for the user when the message cannot be built or sent (also
    // when any recipient is refused); the message never holds the password.
    void send(const Message& message) const;

private:
    SmtpSettings settings_;
};

}  // namespace mail
