#pragma once
// Setting up the session's SMTP client (crmSMTP) from the common SMTPSETTING row and the logged-in
// user's own SMTP account in USERDETAILS. Certificates are always checked and TLS is 1.2 or later,
// whatever version code the settings hold; passwords are never logged.
#include "platform/mail/smtp_client.h"

#include <string>

// The TLS method of the client: every stored version code means "negotiate the best version the
// server offers, at least TLS 1.2".
enum class SSLMethod { Negotiate };

// The mail agent the client names in its messages.
inline constexpr const char* kMailAgent = "QorDrovix";

// Configures CurrentSession().crmSMTP for the next send; see the file comment. Errors of the
// statements reach the caller. Without an SMTPSETTING row the host is empty and the port 0.
void setSMTPSettings();

// The logged-in user's own SMTP account: the user name as stored and the password decoded;
// both empty without a row.
void getUserSMTP(std::string& userName, std::string& password);

// The stored codes and their client settings.
mail::Authentication getSMTPAuth(int code);   // 2 user name and password, 3 SASL, else none
mail::Security getPOPUseTLS(int code);        // 2 implicit TLS, 3 STARTTLS required, 4 STARTTLS when offered, else none
SSLMethod getSSLMethod(int code);             // every code: negotiate (TLS 1.2 or later)

// USERDETAILS.SMTPPWD holds the Windows-1252 bytes of the password inverted by EnDeCrypt.
// Throws std::invalid_argument for characters Windows-1252 lacks; blanks at either end are not kept.
std::string EncodeSMTPPassword(const std::string& utf8Password);   // UTF-8 -> stored bytes
std::string DecodeSMTPPassword(const std::string& stored);         // stored bytes -> UTF-8

// Certificates (PEM file) the client trusts for every session; empty: the system's store.
void SetSMTPTrustedCertificates(std::string caFile);
