// The HTML-to-RTF module as its callers use it: ANSI in, rich text out, flushlist after.
#include "platform/ext/htmltortf.h"
#include "platform/text/convert.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HtmlToRtfModule, OptionsRecordHasTheCallersLayout) {
    const auto o = ext::defaultHtmlToRtfOptions();
    const std::pair<std::size_t, std::int32_t> expected[] = {
        {0, 1},   {4, 1},    {8, 0},      {12, 1},     {36, 1},   {40, 20},   {44, 25},  {48, 20}, {52, 20},
        {56, 1},  {60, 0},   {72, 10},    {76, 0},     {80, 1033}, {92, 1},   {96, 0},   {104, 0}, {2000, 0},
        {2004, 5}, {2008, 2}, {2012, 1},  {2016, 0},   {2024, 0},  {3320, 0}, {3324, 2}, {3328, 1}};
    for (const auto& [offset, value] : expected) EXPECT_EQ(o.at(offset), value) << "offset " << offset;
    unsigned char bytes[sizeof o];
    std::memcpy(bytes, &o, sizeof o);
    EXPECT_EQ(bytes[80], 0x09);  // 1033 little-endian
    EXPECT_EQ(bytes[81], 0x04);
}

TEST(HtmlToRtfModule, ConvertsAnsiHtmlAndKeepsCharactersOutsideTheCodePage) {
    // "Café – 東京" from the editor: é and the dash are in Windows-1252, the rest is not.
    const std::string ansi = ext::toAnsiHtml("<p>Caf\xC3\xA9 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC <b>bold</b></p>");
    EXPECT_EQ(ansi, "<p>Caf\xE9 \x96 &#26481;&#20140; <b>bold</b></p>");
    const char* result = ext::htmltortf_string(ansi.c_str(), nullptr, ext::defaultHtmlToRtfOptions());
    ASSERT_NE(result, nullptr);
    const std::string rtf = result;
    ext::flushlist();
    EXPECT_NE(rtf.find("Caf\\'e9 \\'96 \\u26481?\\u20140? \\b bold"), std::string::npos) << rtf;
    EXPECT_EQ(text::rtfToPlainText(rtf), "Caf\xC3\xA9 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC bold");
}

TEST(HtmlToRtfModule, RichTextToHtmlAndBackThroughTheModule) {
    const std::string html = text::rtfToHtml(R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Tahoma;}}\f0\fs20 Hello \b World\b0\line next\par})");
    const std::string rtf = ext::htmltortf_string(ext::toAnsiHtml(html).c_str(), nullptr, ext::defaultHtmlToRtfOptions());
    ext::flushlist();
    const auto doc = text::readRtf(rtf);
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    const auto& runs = doc.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "Hello ");
    EXPECT_EQ(runs[1].text, "World");
    EXPECT_TRUE(runs[1].style.bold);
    EXPECT_EQ(runs[2].text, "\nnext");
    EXPECT_EQ(runs[2].style.font, "Tahoma");
}

TEST(HtmlToRtfModule, NoHtmlGivesAnEmptyDocumentAndResultsLiveUntilFlushed) {
    const char* empty = ext::htmltortf_string(nullptr, nullptr, ext::defaultHtmlToRtfOptions());
    const char* second = ext::htmltortf_string("x", nullptr, ext::defaultHtmlToRtfOptions());
    EXPECT_EQ(std::string(empty).rfind("{\\rtf1", 0), 0u);  // the first result is still valid
    EXPECT_EQ(text::rtfToPlainText(empty), "");
    EXPECT_EQ(text::rtfToPlainText(second), "x");
    ext::flushlist();
}

}  // namespace
