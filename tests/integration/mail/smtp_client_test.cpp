// A real SMTP exchange with a local sink (aiosmtpd): TLS modes, authentication, and the received
// message as an independent MIME parser reads it.
#include "local_servers.h"
#include "platform/mail/error.h"
#include "platform/mail/smtp_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using testservers::SinkOptions;

// This suite's sinks, apart from those of the suites that run beside it.
class SmtpSink : public testservers::SmtpSink {
public:
    SmtpSink(const std::string& name, const SinkOptions& o, const testservers::Certificates* certs)
        : testservers::SmtpSink(name, o, certs, {18600, 18649}) {}
};

class SmtpClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        certFolder = testservers::freshFolder("smtp-certs");
        certs = testservers::makeCertificates(certFolder);
    }

    mail::SmtpSettings settingsFor(const SmtpSink& sink) const {
        mail::SmtpSettings s;
        s.host = "127.0.0.1";
        s.port = sink.port;
        s.caFile = certs.caFile;
        s.mailAgent = "QorDrovix";
        s.connectTimeout = std::chrono::seconds(5);
        s.timeout = std::chrono::seconds(20);
        return s;
    }

    static mail::Message simple() {
        mail::Message m;
        m.from = {"Sales Desk", "sales@example.com"};
        m.to = {{"", "customer@example.org"}};
        m.subject = "Plain note";
        m.text = "Hello\n.a line that starts with a dot\nBye";
        return m;
    }

    static inline fs::path certFolder;
    static inline testservers::Certificates certs;
};

std::string header(const json& summary, const std::string& name) {
    for (const auto& h : summary["headers"])
        if (h[0] == name) return h[1];
    return "<missing>";
}

int headerCount(const json& summary, const std::string& name) {
    int n = 0;
    for (const auto& h : summary["headers"]) n += h[0] == name;
    return n;
}

TEST_F(SmtpClientTest, StartTlsWithLoginDeliversTheWholeMessage) {
    SmtpSink sink("smtp-starttls", {"starttls", true, "crmuser", "s3cret pass"}, &certs);
    const fs::path files = testservers::freshFolder("smtp-attachments");
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 5000; ++i) pdf += static_cast<char>(i % 256);
    std::ofstream(files / "offer.pdf", std::ios::binary) << pdf;
    std::ofstream(files / "notes.txt", std::ios::binary) << "line one\r\nline two\r\n";

    auto s = settingsFor(sink);
    s.user = "crmuser";
    s.password = "s3cret pass";
    s.authentication = mail::Authentication::Login;
    s.security = mail::Security::StartTlsRequired;

    mail::Message m;
    m.from = {"J\xC3\xBCrgen M\xC3\xBCller", "juergen@example.com"};
    m.to = mail::parseAddressList("Ann <ann@example.org>, \"Smith, Bob\" <bob@example.org>");
    m.cc = mail::parseAddressList("cc@example.org");
    m.bcc = mail::parseAddressList("hidden@example.org");
    m.replyTo = {m.from};
    m.readReceiptTo = m.from;
    m.headers = {{"X-Task-Ref", "T001"}};
    m.subject = "Besuch beim Kunden \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC office, a long subject line that needs folding";
    m.html = "<span style=\"font-size:small\">Dear <b>Ann</b>,<br/><br/>Caf\xC3\xA9 at 10.</span>";
    m.text = "Dear Ann,\n\nCaf\xC3\xA9 at 10.";
    m.attachments = {{(files / "offer.pdf").string(), "", ""},
                     {(files / "notes.txt").string(), "Notizen f\xC3\xBCr \"Ann\".txt", ""}};
    mail::SmtpClient(s).send(m);

    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1u);
    const json& r = got[0];
    EXPECT_TRUE(r["tls"].get<bool>());
    EXPECT_EQ(r["auth_mechanism"], "LOGIN");
    EXPECT_EQ(r["auth_login"], "crmuser");
    EXPECT_EQ(r["mail_from"], "juergen@example.com");
    EXPECT_EQ(r["rcpt_tos"], json::array({"ann@example.org", "bob@example.org", "cc@example.org", "hidden@example.org"}));
    EXPECT_TRUE(r["defects"].empty()) << r.dump(1);

    EXPECT_EQ(header(r, "From"), "J\xC3\xBCrgen M\xC3\xBCller <juergen@example.com>");
    EXPECT_EQ(header(r, "To"), "Ann <ann@example.org>, \"Smith, Bob\" <bob@example.org>");
    EXPECT_EQ(header(r, "Cc"), "cc@example.org");
    EXPECT_EQ(headerCount(r, "Bcc"), 0);
    EXPECT_EQ(header(r, "Reply-To"), "J\xC3\xBCrgen M\xC3\xBCller <juergen@example.com>");
    EXPECT_EQ(header(r, "Disposition-Notification-To"), "J\xC3\xBCrgen M\xC3\xBCller <juergen@example.com>");
    EXPECT_EQ(header(r, "Subject"), m.subject);
    EXPECT_EQ(header(r, "X-Mailer"), "QorDrovix");
    EXPECT_EQ(header(r, "X-Task-Ref"), "T001");
    EXPECT_EQ(header(r, "MIME-Version"), "1.0");
    EXPECT_NE(header(r, "Date"), "<missing>");
    EXPECT_NE(header(r, "Message-ID").find("@example.com>"), std::string::npos);

    const auto& parts = r["parts"];
    ASSERT_EQ(parts.size(), 6u) << parts.dump(1);
    EXPECT_EQ(parts[0]["content_type"], "multipart/mixed");
    EXPECT_EQ(parts[1]["content_type"], "multipart/alternative");
    EXPECT_EQ(parts[2]["content_type"], "text/plain");
    EXPECT_EQ(parts[2]["charset"], "utf-8");
    EXPECT_EQ(parts[2]["text"], "Dear Ann,\r\n\r\nCaf\xC3\xA9 at 10.");
    EXPECT_EQ(parts[3]["content_type"], "text/html");
    EXPECT_EQ(parts[3]["text"], m.html);
    EXPECT_EQ(parts[4]["content_type"], "application/pdf");
    EXPECT_EQ(parts[4]["disposition"], "attachment");
    EXPECT_EQ(parts[4]["filename"], "offer.pdf");
    EXPECT_EQ(parts[4]["size"], pdf.size());
    EXPECT_EQ(parts[5]["content_type"], "text/plain");
    EXPECT_EQ(parts[5]["filename"], "Notizen f\xC3\xBCr \"Ann\".txt");
    EXPECT_EQ(parts[5]["size"], 20);
    for (const auto& p : parts) EXPECT_TRUE(p["defects"].empty()) << p.dump();
}

TEST_F(SmtpClientTest, ImplicitTlsWithSasl) {
    SmtpSink sink("smtp-implicit", {"implicit", false, "u1", "p1"}, &certs);
    auto s = settingsFor(sink);
    s.security = mail::Security::ImplicitTls;
    s.authentication = mail::Authentication::Sasl;
    s.user = "u1";
    s.password = "p1";
    mail::SmtpClient(s).send(simple());
    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]["tls"].get<bool>());
    EXPECT_EQ(got[0]["auth_login"], "u1");
    ASSERT_EQ(got[0]["parts"].size(), 1u);
    // the line that starts with a dot arrives whole
    EXPECT_EQ(got[0]["parts"][0]["text"], "Hello\r\n.a line that starts with a dot\r\nBye\r\n");
}

TEST_F(SmtpClientTest, OptionalStartTlsFallsBackToPlainButRequiredDoesNot) {
    SmtpSink sink("smtp-plain", {}, nullptr);
    auto s = settingsFor(sink);
    s.security = mail::Security::StartTlsOptional;
    mail::SmtpClient(s).send(simple());
    ASSERT_EQ(sink.received().size(), 1u);
    EXPECT_FALSE(sink.received()[0]["tls"].get<bool>());

    s.security = mail::Security::StartTlsRequired;
    EXPECT_THROW(mail::SmtpClient(s).send(simple()), mail::Error);
    EXPECT_EQ(sink.received().size(), 1u);
}

TEST_F(SmtpClientTest, ALoginIsNeverSentWithoutTls) {
    // A server without STARTTLS that would take the login in clear: neither "STARTTLS when
    // offered" nor "no TLS" sends it there.
    SmtpSink sink("smtp-plain-login", {"none", false, "crmuser", "right"}, nullptr);
    auto s = settingsFor(sink);
    s.authentication = mail::Authentication::Login;
    s.user = "crmuser";
    s.password = "right";
    for (auto security : {mail::Security::StartTlsOptional, mail::Security::None}) {
        s.security = security;
        try {
            mail::SmtpClient(s).send(simple());
            FAIL() << "the login went out in clear";
        } catch (const mail::Error& e) {
            EXPECT_NE(std::string(e.what()).find("offers no TLS"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(sink.received().empty());

    // With TLS on offer the same settings log in over it.
    SmtpSink tls("smtp-tls-login", {"starttls", false, "crmuser", "right"}, &certs);
    s = settingsFor(tls);
    s.authentication = mail::Authentication::Login;
    s.user = "crmuser";
    s.password = "right";
    s.security = mail::Security::StartTlsOptional;
    mail::SmtpClient(s).send(simple());
    ASSERT_EQ(tls.received().size(), 1u);
    EXPECT_TRUE(tls.received()[0]["tls"].get<bool>());
}

TEST_F(SmtpClientTest, OptionalStartTlsUsesTlsWhenOffered) {
    SmtpSink sink("smtp-optional", {"starttls", false, "", ""}, &certs);
    auto s = settingsFor(sink);
    s.security = mail::Security::StartTlsOptional;
    mail::SmtpClient(s).send(simple());
    ASSERT_EQ(sink.received().size(), 1u);
    EXPECT_TRUE(sink.received()[0]["tls"].get<bool>());
}

TEST_F(SmtpClientTest, RefusesAnUntrustedCertificate) {
    SmtpSink sink("smtp-untrusted", {"implicit", false, "", ""}, &certs);
    auto s = settingsFor(sink);
    s.security = mail::Security::ImplicitTls;
    s.caFile = "/etc/ssl/certs/ca-certificates.crt";  // the system's store does not know our test CA
    EXPECT_THROW(mail::SmtpClient(s).send(simple()), mail::Error);
    EXPECT_TRUE(sink.received().empty());
}

TEST_F(SmtpClientTest, WrongPasswordFailsWithoutShowingIt) {
    SmtpSink sink("smtp-wrongpass", {"starttls", true, "crmuser", "right"}, &certs);
    auto s = settingsFor(sink);
    s.security = mail::Security::StartTlsRequired;
    s.authentication = mail::Authentication::Login;
    s.user = "crmuser";
    s.password = "Wr0ngPassw0rd";
    try {
        mail::SmtpClient(s).send(simple());
        FAIL() << "sent with a wrong password";
    } catch (const mail::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("Wr0ngPassw0rd"), std::string::npos) << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_TRUE(sink.received().empty());
}

TEST_F(SmtpClientTest, ConnectionFailuresAndMissingSettingsAreErrors) {
    mail::SmtpSettings s;
    s.host = "127.0.0.1";
    s.port = testservers::freePort(18650, 18699);  // nothing listens there
    s.connectTimeout = std::chrono::seconds(3);
    EXPECT_THROW(mail::SmtpClient(s).send(simple()), mail::Error);
    s.host = "";
    EXPECT_THROW(mail::SmtpClient(s).send(simple()), mail::Error);
    s.host = "127.0.0.1";
    auto noRecipient = simple();
    noRecipient.to.clear();
    EXPECT_THROW(mail::SmtpClient(s).send(noRecipient), mail::Error);
}

}  // namespace
