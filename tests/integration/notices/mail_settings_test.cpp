// The session's SMTP client set up from SMTPSETTING and the user's own account, and a message
// sent through it to the local SMTP sink.
#include "library/mail_settings.h"
#include "notices_fixture.h"
#include "platform/data/query.h"
#include "platform/mail/error.h"
#include "session/session_state.h"

#include <fstream>
#include <stdexcept>

using namespace notices_test;

namespace {

class MailSettings : public NoticesTest {
protected:
    // The databases are created once for the whole suite. The test authority's certificate file
    // becomes the trusted store, so the client accepts the sinks' certificates. It is cleared
    // again at 481.
    static void SetUpTestSuite() {
        CreateDatabases("notices_mail");
        SetSMTPTrustedCertificates(certs.caFile);
    }
    static void TearDownTestSuite() { SetSMTPTrustedCertificates(""); }

    static void setCommon(int port, const std::string& user, const std::string& password, int auth, int ssl,
                          int sslVersion) {
        // Updates the shared settings row without a WHERE clause, so every row in SMTPSETTING
        // takes these values.
        sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SMTPSERVER = '127.0.0.1', SMPTPORTNO = " + std::to_string(port) +
                                 ", SMTPUSER = '" + user + "', SMTPPWD = '" + password + "', SMTPAUTH = " +
                                 std::to_string(auth) + ", SMTPSSL = " + std::to_string(ssl) +
                                 ", SSLVERSION = " + std::to_string(sslVersion) + ";");
    }
    // The user's own account; the password as the hexadecimal bytes stored.
    static void setOwn(const std::string& login, const std::string& user, const std::string& passwordHex) {
        // An empty hex string stores NULL. Otherwise the bytes go in as a hex literal, as they are
        // kept in the column.
        sysdbaExecute(crmDb, "UPDATE USERDETAILS SET SMTPUSER = '" + user + "', SMTPPWD = " +
                                 (passwordHex.empty() ? std::string("NULL") : "x'" + passwordHex + "'") +
                                 " WHERE CRMID = '" + login + "';");
    }

    // Fills the session's message as a mail page does and sends it through the configured client.
    static void sendTestMessage(const std::filesystem::path& attachment) {
        auto& s = UserSession();
        // Resets the message first so that recipients and attachments from an earlier call do not
        // carry over.
        s.IdMessage1 = {};
        s.IdMessage1.from = {"Alex Admin", "admin@example.com"};
        s.IdMessage1.to = {{"Ann", "ann@example.org"}};
        s.IdMessage1.subject = "Visit on Monday";
        s.IdMessage1.text = "Dear Ann,\n\nsee you on Monday.";
        s.IdMessage1.attachments = {{attachment.string(), "", ""}};
        s.crmSMTP.send(s.IdMessage1);
    }
};

TEST_F(MailSettings, StoredCodesGiveTheClientSettings) {
    const struct { int code; mail::Authentication auth; mail::Security security; } cases[] = {
        {0, mail::Authentication::None, mail::Security::None},
        {1, mail::Authentication::None, mail::Security::None},
        {2, mail::Authentication::Login, mail::Security::ImplicitTls},
        {3, mail::Authentication::Sasl, mail::Security::StartTlsRequired},
        {4, mail::Authentication::None, mail::Security::StartTlsOptional},
        {-1, mail::Authentication::None, mail::Security::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getSMTPAuth(c.code), c.auth) << c.code;
        EXPECT_EQ(getPOPUseTLS(c.code), c.security) << c.code;
        // Every code, including −1, gives Negotiate, so SSLVERSION never selects a protocol
        // version.
        EXPECT_EQ(getSSLMethod(c.code), SSLMethod::Negotiate) << c.code;
    }
}

TEST_F(MailSettings, MessagesReachTheServerInEveryTlsMode) {
    const auto files = testservers::freshFolder("notices-mail-files");
    std::ofstream(files / "offer.txt", std::ios::binary) << "Offer\r\n";
    // Clears admin's own account so the common account from setCommon is the one used.
    setOwn("admin", "", "");
    login("admin");
    const struct {
        const char* name;
        SinkOptions sink;
        int auth, ssl, sslVersion;
        bool tls;
    } cases[] = {
        {"plain", {"none", false, "", ""}, 0, 0, 0, false},
        {"starttls-required", {"starttls", true, "common", "common pass"}, 2, 3, 1, true},
        {"starttls-explicit-sslv2-code", {"starttls", true, "common", "common pass"}, 2, 4, 2, true},
        {"implicit", {"implicit", false, "common", "common pass"}, 2, 2, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each mode gets its own sink on a fresh port. The settings row is pointed at that port,
        // and setSMTPSettings then reloads the session's client from it.
        SmtpSink sink(std::string("notices-smtp-") + c.name, c.sink, certs);
        setCommon(sink.port, "common", "common pass", c.auth, c.ssl, c.sslVersion);
        setSMTPSettings();
        const auto& st = UserSession().crmSMTP.settings();
        EXPECT_EQ(st.host, "127.0.0.1");
        EXPECT_EQ(st.port, sink.port);
        EXPECT_EQ(st.user, "common");
        EXPECT_EQ(st.password, "common pass");
        ASSERT_NO_THROW(sendTestMessage(files / "offer.txt"));
        const auto got = sink.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["tls"].get<bool>(), c.tls);
        // With auth 0, the sink records no login.
        EXPECT_EQ(got[0]["auth_login"], c.auth ? json("common") : json(nullptr));
        EXPECT_EQ(got[0]["rcpt_tos"], json::array({"ann@example.org"}));
        std::map<std::string, std::string> headers;
        for (const auto& h : got[0]["headers"]) headers[h[0]] = h[1];
        EXPECT_EQ(headers["X-Mailer"], "QorDrovix");
        EXPECT_EQ(headers["Subject"], "Visit on Monday");
        EXPECT_EQ(headers["From"], "Alex Admin <admin@example.com>");
        const auto& parts = got[0]["parts"];
        // Expects the multipart container, the text with CRLF line ends, and the attachment. The
        // attachment is 7 bytes because the file was written in binary, so "\r\n" was not
        // translated.
        ASSERT_EQ(parts.size(), 3u) << got[0].dump(1);
        EXPECT_EQ(parts[0]["content_type"], "multipart/mixed");
        EXPECT_EQ(parts[1]["text"], "Dear Ann,\r\n\r\nsee you on Monday.");
        EXPECT_EQ(parts[2]["disposition"], "attachment");
        EXPECT_EQ(parts[2]["filename"], "offer.txt");
        EXPECT_EQ(parts[2]["size"], 7);
    }
}

TEST_F(MailSettings, TheServerCertificateIsChecked) {
    const auto files = testservers::freshFolder("notices-mail-untrusted");
    std::ofstream(files / "a.txt") << "a";
    setOwn("admin", "", "");
    login("admin");
    SmtpSink sink("notices-smtp-untrusted", {"starttls", true, "common", "common pass"}, certs);
    setCommon(sink.port, "common", "common pass", 2, 4, 0);
    // The empty store is in force only while setSMTPSettings runs and is put back at 582. The send
    // still fails, so the client keeps the store that applied when its settings were built.
    SetSMTPTrustedCertificates("");   // the system's store does not know the test authority
    setSMTPSettings();
    SetSMTPTrustedCertificates(certs.caFile);
    try {
        sendTestMessage(files / "a.txt");
        ADD_FAILURE() << "sent to an untrusted server";
    } catch (const mail::Error& e) {
        // The error text must not contain the password.
        EXPECT_EQ(std::string(e.what()).find("common pass"), std::string::npos);
    }
    EXPECT_TRUE(sink.received().empty());
}

TEST_F(MailSettings, TheUsersOwnAccountReplacesTheCommonOne) {
    const auto files = testservers::freshFolder("notices-mail-own");
    std::ofstream(files / "a.txt") << "a";
    // "own pass" inverted byte by byte.
    setOwn("sales1", "sally.own", "908891DF8F9E8C8C");
    // Three spaces count as a blank user name, so admin's stored password is ignored along with
    // it.
    setOwn("admin", "   ", "908891DF8F9E8C8C");   // a blank user name: the common account serves
    SmtpSink sink("notices-smtp-own", {"starttls", true, "sally.own", "own pass"}, certs);
    setCommon(sink.port, "common", "common pass", 2, 3, 0);

    login("sales1");
    setSMTPSettings();
    EXPECT_EQ(UserSession().crmSMTP.settings().user, "sally.own");
    EXPECT_EQ(UserSession().crmSMTP.settings().password, "own pass");
    ASSERT_NO_THROW(sendTestMessage(files / "a.txt"));
    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["auth_login"], "sally.own");

    // Drops the CRM connection and the session's users before logging in as another user.
    UserSession().qorcrm.disconnect();
    UserSession().ResetUsers();
    login("admin");
    setSMTPSettings();
    EXPECT_EQ(UserSession().crmSMTP.settings().user, "common");
    EXPECT_EQ(UserSession().crmSMTP.settings().password, "common pass");
    EXPECT_THROW(sendTestMessage(files / "a.txt"), mail::Error);   // the sink knows only sally.own
}

TEST_F(MailSettings, StoredPasswordRoundTrip) {
    // "Pässwörd€" in Windows-1252 (50 E4 73 73 77 F6 72 64 80), every byte inverted.
    const std::string stored = "\xAF\x1B\x8C\x8C\x88\x09\x8D\x9B\x7F";
    const std::string password = "P\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC";
    EXPECT_EQ(EncodeSMTPPassword(password), stored);
    EXPECT_EQ(DecodeSMTPPassword(stored), password);
    // A final sharp s is the byte 0xDF, a blank once inverted: it must not be trimmed away.
    EXPECT_EQ(DecodeSMTPPassword(EncodeSMTPPassword("Stra\xC3\x9F" "e-pa\xC3\x9F")), "Stra\xC3\x9F" "e-pa\xC3\x9F");
    EXPECT_THROW(EncodeSMTPPassword("\xD0\x96"), std::invalid_argument);   // not in Windows-1252

    // The same bytes as `stored`, so getUserSMTP must decode them to `password`.
    setOwn("service1", "sv", "AF1B8C8C88098D9B7F");
    login("service1");
    std::string user, pass;
    getUserSMTP(user, pass);
    EXPECT_EQ(user, "sv");
    EXPECT_EQ(pass, password);

    // Stored through the session and read back as bytes.
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query upd{s.qorcrm, "UPDATE USERDETAILS SET SMTPPWD = :PWD WHERE CRMID = :ID", s.TransWriteSep};
    upd.param("PWD", EncodeSMTPPassword("n\xC3\xABw")).param("ID", "service1").execute();
    data::Query read{s.qorcrm, "SELECT SMTPPWD FROM USERDETAILS WHERE CRMID = 'service1'", s.TransWriteSep};
    read.open();
    // The column holds the encoded bytes, not the UTF-8 text passed to EncodeSMTPPassword.
    EXPECT_EQ(read["SMTPPWD"].asString(), "\x91\x14\x88");
    read.close();
    getUserSMTP(user, pass);
    EXPECT_EQ(pass, "n\xC3\xABw");
}

TEST_F(MailSettings, NoSettingsRowGivesNoServer) {
    sysdbaExecute(crmDb, "DELETE FROM SMTPSETTING;");
    login("admin");
    setSMTPSettings();
    // Without a settings row the client has no host and port 0, and sending throws mail::Error.
    EXPECT_EQ(UserSession().crmSMTP.settings().host, "");
    EXPECT_EQ(UserSession().crmSMTP.settings().port, 0);
    const auto files = testservers::freshFolder("notices-mail-none");
    std::ofstream(files / "a.txt") << "a";
    EXPECT_THROW(sendTestMessage(files / "a.txt"), mail::Error);
    // Restores a settings row, since the databases are shared by all tests in the suite.
    sysdbaExecute(crmDb, "INSERT INTO SMTPSETTING (SMTPSERVER, SMPTPORTNO) VALUES ('127.0.0.1', 2525);");
}

}  // namespace
