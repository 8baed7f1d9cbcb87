// Slack notices posted to a local HTTPS stub with its own certificate authority.
#include "local_servers.h"
#include "platform/ext/slack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// This suite's stubs, apart from those of the suites that run beside it.
class HttpsStub : public testservers::HttpsStub {
public:
    // Pins this suite's stubs to ports 18650 to 18699. The status defaults to 200 and the reply
    // delay to none.
    HttpsStub(const std::string& name, const testservers::Certificates& certs, int status = 200, double delay = 0)
        : testservers::HttpsStub(name, certs, {18650, 18699}, status, delay) {}
};

class SlackNoticeTest : public testing::Test {
protected:
    // Certificates are made once per suite in a fresh folder and shared by every test.
    static void SetUpTestSuite() { certs = testservers::makeCertificates(testservers::freshFolder("slack-certs")); }
    // Each test trusts only the stub's authority, with a 5 s timeout. TearDown restores the
    // defaults so later suites do not inherit them.
    void SetUp() override { ext::setSlackOptions({certs.caFile, std::chrono::milliseconds(5000)}); }
    void TearDown() override { ext::setSlackOptions({}); }
    static inline testservers::Certificates certs;
};

TEST_F(SlackNoticeTest, PostsTheNoticeAndReportsItSent) {
    HttpsStub stub("slack-ok", certs);
    const std::int32_t status = ext::qorslacktask(stub.hook(), "Visit <planned> & confirmed", "Jane Doe", "",
                                                  ":calendar:", "#tasks",
                                                  "\"Task Ref Nr=T001\",\"Subject=Visit\",\"Customer=Acme & Sons\"");
    EXPECT_EQ(status, 1);
    const auto got = stub.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["path"], "/services/T000/B000/SECRETPART");
    EXPECT_EQ(got[0]["content_type"], "application/json; charset=utf-8");
    const json body = json::parse(got[0]["body"].get<std::string>());
    // &, < and > are escaped in both the title and the message, quotes are left as they are, and
    // the two parts are joined by a blank line.
    EXPECT_EQ(body["text"], "Visit &lt;planned&gt; &amp; confirmed\n\n\"Task Ref Nr=T001\",\"Subject=Visit\",\"Customer=Acme &amp; Sons\"");
    EXPECT_EQ(body["username"], "Jane Doe");
    EXPECT_EQ(body["icon_emoji"], ":calendar:");
    EXPECT_EQ(body["channel"], "#tasks");
}

TEST_F(SlackNoticeTest, RefusalByTheServiceIsNotSent) {
    // The request reaches the stub once, but a 500 reply makes the call report 0.
    HttpsStub stub("slack-refused", certs, 500);
    EXPECT_EQ(ext::qorslacktask(stub.hook(), "", "u", "", "", "", "m"), 0);
    EXPECT_EQ(stub.received().size(), 1u);
}

TEST_F(SlackNoticeTest, UntrustedCertificateIsNotSent) {
    HttpsStub stub("slack-untrusted", certs);
    // The system bundle does not include the test authority, so the TLS handshake fails before any
    // request arrives.
    ext::setSlackOptions({"/etc/ssl/certs/ca-certificates.crt", std::chrono::milliseconds(5000)});
    EXPECT_EQ(ext::qorslacktask(stub.hook(), "", "u", "", "", "", "m"), 0);
    EXPECT_TRUE(stub.received().empty());
}

TEST_F(SlackNoticeTest, PlainHttpToTheSameServerIsRefused) {
    HttpsStub stub("slack-http", certs);
    std::string hook = stub.hook();
    // Replaces the leading "https" with "http", aiming plain HTTP at the same host and port; the
    // stub must receive nothing.
    hook.replace(0, 5, "http");
    EXPECT_EQ(ext::qorslacktask(hook, "", "u", "", "", "", "m"), 0);
    EXPECT_TRUE(stub.received().empty());
}

TEST_F(SlackNoticeTest, SlowServiceTimesOut) {
    // A 4 s reply delay against a 1 s timeout. The 3 s bound shows the call gives up instead of
    // waiting for the reply.
    HttpsStub stub("slack-slow", certs, 200, 4.0);
    ext::setSlackOptions({certs.caFile, std::chrono::milliseconds(1000)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ext::qorslacktask(stub.hook(), "", "u", "", "", "", "m"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(SlackNoticeTest, UnreachableServiceIsNotSent) {
    // A free port in the same range, so nothing is listening there.
    const int port = testservers::freePort(18650, 18699);
    EXPECT_EQ(ext::qorslacktask("https://127.0.0.1:" + std::to_string(port) + "/services/x", "", "u", "", "", "", "m"), 0);
}

}  // namespace
