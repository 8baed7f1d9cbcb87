// A posted form over the server's limits: a clear 413 that the page shows, and the page goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "platform/web/controls/controls.h"
#include "platform/web/http/request_checks.h"
#include "platform/web/http/response.h"
#include "unit/web/served_page.h"

using namespace web;

namespace {

struct NotePage : Page {
    explicit NotePage(PageContext& c) : Page(c) {}
    int saved = 0;
    Button btnsave{this, "btnsave", "Save", [this] { ++saved; }, Button::Mode::Async};
};

struct OversizedForm : ::testing::Test, webtest::ServedPage<NotePage> {
    void SetUp() override {
        serve(std::filesystem::temp_directory_path() / ("web-oversized-test-" + std::to_string(::getpid())));
    }
    void TearDown() override { server.reset(); }

    // Posts the Save event with a note of `size` bytes and `fields` more small fields; the
    // answer's status and body.
    std::pair<int, std::string> save(std::size_t size, int fields = 0) {
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(browser.port));
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, browser.base + "event",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
        const std::string body = "__token=" + browser.token + "&__target=btnsave&__event=click&__arg=&v.memo=" +
                                 std::string(size, 'a');
        std::string more;
        for (int i = 0; i < fields; ++i) more += "&v.f" + std::to_string(i) + "=1";
        const std::string sent = body + more;
        req.setContentType("application/x-www-form-urlencoded");
        req.setContentLength(static_cast<std::streamsize>(sent.size()));
        req.set("Cookie", browser.cookie);
        http.sendRequest(req) << sent;
        Poco::Net::HTTPResponse resp;
        std::string out;
        Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
        return {resp.getStatus(), out};
    }
};

}  // namespace

TEST_F(OversizedForm, IsRefusedWith413AndAMessageAndThePageGoesOn) {
    const auto [status, text] = save(kMaxFormValue + 1);
    EXPECT_EQ(status, 413);
    EXPECT_EQ(text, Response::kTooLargeText);
    EXPECT_EQ(page().saved, 0);
    // The same page, with the same token, takes the next save.
    const auto [next, answer] = save(1000);
    EXPECT_EQ(next, 200) << answer;
    EXPECT_EQ(page().saved, 1);
}

// A form of many small fields is too large for their number, not for a field's size: the text
// says so.
TEST_F(OversizedForm, TooManyFieldsAreNamedAsSuch) {
    const auto [status, text] = save(10, 100000);
    EXPECT_EQ(status, 413);
    EXPECT_EQ(text, Response::kTooManyFieldsText);
    EXPECT_EQ(text.find("1 MB"), std::string::npos);
    EXPECT_EQ(page().saved, 0);
    const auto [next, answer] = save(10, 100);
    EXPECT_EQ(next, 200) << answer;
    EXPECT_EQ(page().saved, 1);
}
