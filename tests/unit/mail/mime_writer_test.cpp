// The MIME form of messages: header safety, line lengths, structure. The received message is
// parsed by an independent MIME reader in the SMTP integration test.
#include "platform/mail/encoding.h"
#include "platform/mail/error.h"
#include "platform/mail/message.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

std::string headerBlock(const std::string& rendered) { return rendered.substr(0, rendered.find("\r\n\r\n") + 2); }

mail::Message basic() {
    mail::Message m;
    m.from = {"Sender", "sender@example.com"};
    m.to = {{"", "to@example.com"}};
    m.subject = "Hello";
    m.text = "Body";
    return m;
}

TEST(MimeWriter, LineBreaksFromOutsideNeverStartAHeader) {
    auto m = basic();
    m.subject = "Hi\r\nBcc: victim@example.com";
    m.from.name = "Evil\nX-Injected: 1";
    m.to = {{"Name\r\nCc: other@example.com", "to@example.com"}};
    m.headers = {{"X-Note", "a\r\nX-Injected: 2"}};
    m.attachments = {};
    const std::string headers = headerBlock(mail::render(m));
    for (const auto& line : lines(headers)) {
        EXPECT_NE(line.rfind("Bcc:", 0), 0u) << headers;
        EXPECT_NE(line.rfind("X-Injected", 0), 0u) << headers;
        EXPECT_NE(line.rfind("Cc:", 0), 0u) << headers;
    }
    EXPECT_NE(headers.find("Subject: Hi  Bcc: victim@example.com\r\n"), std::string::npos) << headers;
}

TEST(MimeWriter, RefusesBadHeaderNamesAndAddresses) {
    auto m = basic();
    m.headers = {{"X-Bad\r\nBcc", "x"}};
    EXPECT_THROW(mail::render(m), mail::Error);
    m.headers = {{"Bcc", "x@example.com"}};
    EXPECT_THROW(mail::render(m), mail::Error);
    m.headers = {};
    m.cc = {{"", "bad\r\naddress@example.com"}};
    EXPECT_THROW(mail::render(m), mail::Error);
}

TEST(MimeWriter, BccIsNeverWritten) {
    auto m = basic();
    m.bcc = {{"Hidden", "hidden@example.com"}};
    const std::string out = mail::render(m);
    EXPECT_EQ(out.find("hidden@example.com"), std::string::npos);
    EXPECT_EQ(out.find("Bcc"), std::string::npos);
}

TEST(MimeWriter, KeepsLinesShortAndEndsThemWithCrLf) {
    auto m = basic();
    m.subject = "R\xC3\xA9sum\xC3\xA9 of the quarterly meeting with \xE6\x9D\xB1\xE4\xBA\xAC colleagues and more words to fold";
    m.text = std::string(300, 'a') + "\n" + std::string(100, '.') + "\r\n.leading dot\rline=equals  \n";
    m.html = "<p>" + std::string(200, 'b') + "</p>";
    m.to = {};
    for (int i = 0; i < 8; ++i) m.to.push_back({"Person Number " + std::to_string(i), "p" + std::to_string(i) + "@example.com"});
    const auto dir = std::filesystem::temp_directory_path() / ("mime_writer_test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string binary;
    for (int i = 0; i < 1000; ++i) binary += static_cast<char>(i * 7);
    std::ofstream(dir / "data.bin", std::ios::binary) << binary;
    m.attachments = {{(dir / "data.bin").string(), "Offerte \xC3\xBC" "ber 2026.pdf", ""}};
    const std::string out = mail::render(m, "QorDrovix");

    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n') {
            ASSERT_TRUE(i > 0 && out[i - 1] == '\r') << "bare LF at " << i;
        }
        if (out[i] == '\r') {
            ASSERT_TRUE(i + 1 < out.size() && out[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    bool inHeaders = true;
    for (const auto& line : lines(out)) {
        if (line.empty()) inHeaders = false;
        EXPECT_LE(line.size(), inHeaders ? 78u : 76u) << line;
        EXPECT_NE(line.rfind(".", 0), 0u) << "a line starts with a dot: " << line;
    }
    EXPECT_NE(out.find("X-Mailer: QorDrovix\r\n"), std::string::npos);
    EXPECT_NE(out.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(out.find("filename*=UTF-8''Offerte%20%C3%BCber%202026.pdf"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Type: multipart/mixed"), std::string::npos);
    EXPECT_NE(out.find("Content-Type: multipart/alternative"), std::string::npos);
    EXPECT_NE(out.find("Content-Type: application/pdf"), std::string::npos);
    EXPECT_NE(out.find("line=3Dequals =20\r\n"), std::string::npos) << out;
}

TEST(MimeWriter, OverlongWordsInHeadersAreSplit) {
    auto m = basic();
    m.subject = std::string(2000, 'x');
    m.headers = {{"X-Long", std::string(1500, 'y')}};
    for (const auto& line : lines(headerBlock(mail::render(m)))) EXPECT_LE(line.size(), 78u) << line;
}

TEST(MimeWriter, MissingAttachmentIsAnError) {
    auto m = basic();
    m.attachments = {{"/nonexistent/dir/offer.pdf", "", ""}};
    try {
        mail::render(m);
        FAIL();
    } catch (const mail::Error& e) {
        EXPECT_STREQ(e.what(), "The attachment \"offer.pdf\" cannot be read");
    }
}

TEST(MimeWriter, ReadReceiptAndReplyTo) {
    auto m = basic();
    m.readReceiptTo = m.from;
    m.replyTo = {m.from};
    const std::string headers = headerBlock(mail::render(m));
    EXPECT_NE(headers.find("Disposition-Notification-To: Sender <sender@example.com>\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Reply-To: Sender <sender@example.com>\r\n"), std::string::npos) << headers;
}

TEST(Encoding, QuotedPrintable) {
    using mail::encoding::quotedPrintable;
    EXPECT_EQ(quotedPrintable("a=b \xC3\xA9\n.x\ty \r\nz"), "a=3Db =C3=A9\r\n=2Ex\ty=20\r\nz");
    const std::string longLine = quotedPrintable(std::string(80, 'q'));
    EXPECT_EQ(longLine, std::string(75, 'q') + "=\r\n" + std::string(5, 'q'));
}

TEST(Encoding, DisplayNames) {
    using mail::encoding::displayName;
    EXPECT_EQ(displayName("John Smith"), "John Smith");
    EXPECT_EQ(displayName("Smith, John"), "\"Smith, John\"");
    EXPECT_EQ(displayName("Say \"hi\""), "\"Say \\\"hi\\\"\"");
    EXPECT_EQ(displayName("Zo\xC3\xAB"), "=?UTF-8?B?Wm/Dqw==?=");
}

}  // namespace
