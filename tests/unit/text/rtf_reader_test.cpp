// Reading rich text.
#include "platform/text/convert.h"

#include <gtest/gtest.h>

namespace {

struct RtfCase {
    const char* name;
    const char* rtf;
    const char* plain;
};

class RtfToPlainText : public testing::TestWithParam<RtfCase> {};

TEST_P(RtfToPlainText, DecodesTheText) {
    EXPECT_EQ(text::rtfToPlainText(GetParam().rtf), GetParam().plain) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfToPlainText,
    testing::Values(
        RtfCase{"ansi code page", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80 \'93q\'94})", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
        RtfCase{"font charset", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1 \'e9\f0 \'e9})", "\xD0\xB9\xC3\xA9"},
        RtfCase{"double-byte code page", R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 MS Gothic;}}\f0 \'82\'a0!})", "\xE3\x81\x82!"},
        RtfCase{"unicode with replacement", R"({\rtf1\uc1 \u8364?x})", "\xE2\x82\xACx"},
        RtfCase{"unicode without replacement", R"({\rtf1\uc0 \u8364 x})", "\xE2\x82\xACx"},
        RtfCase{"two replacement bytes", R"({\rtf1\uc2\u26481\'96\'8cX})", "\xE6\x9D\xB1X"},
        RtfCase{"negative and surrogate pair", R"({\rtf1\u-10179?\u-8704? \u-255?})", "\xF0\x9F\x98\x80 \xEF\xBC\x81"},
        RtfCase{"skip count ends with the group", R"({\rtf1{\uc3\u8364}abc})", "\xE2\x82\xAC" "abc"},
        RtfCase{"paragraphs, lines and tabs", R"({\rtf1 one\par two\line three\tab four\par})", "one\ntwo\nthree\tfour"},
        RtfCase{"escaped symbols", R"({\rtf1 a\\b\{c\}d\~e})", "a\\b{c}d e"},
        RtfCase{"ignored destinations", R"({\rtf1{\*\generator Riched20 10.0;}{\info{\title Secret}}{\stylesheet{\s0 Normal;}}{\*\unknown x}visible})", "visible"},
        RtfCase{"field shows its result", R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}}})", "link"},
        RtfCase{"special characters", R"({\rtf1 \lquote a\rquote  \emdash  \bullet})", "\xE2\x80\x98" "a\xE2\x80\x99 \xE2\x80\x94 \xE2\x80\xA2"},
        RtfCase{"line ends in the source are no text", "{\\rtf1 split\r\nword}", "splitword"},
        RtfCase{"extra closing braces", R"({\rtf1 abc}}})", "abc"},
        RtfCase{"truncated", R"({\rtf1 {\b abc\'e)", "abc"},
        RtfCase{"not rich text comes back as it is", "plain text\r\nline two", "plain text\r\nline two"},
        RtfCase{"empty", "", ""}));

TEST(RtfReader, FontColourAndCharacterFormatting) {
    const auto doc = text::readRtf(
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\fnil\fcharset0 Tahoma;}{\f1\froman Times New Roman;}})"
        R"({\colortbl ;\red255\green0\blue0;\red0\green0\blue255;})"
        R"(\pard\f0\fs20 plain \b bold\b0  \i italic\i0  \ul under\ulnone  \cf1 red\cf0  {\f1\fs28\cf2 times}\par})");
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    std::vector<std::string> texts;
    for (const auto& r : doc.paragraphs[0].runs) texts.push_back(r.text);
    ASSERT_EQ(texts, (std::vector<std::string>{"plain ", "bold", " ", "italic", " ", "under", " ", "red", " ", "times"}));
    const auto& runs = doc.paragraphs[0].runs;
    EXPECT_EQ(runs[0].style.font, "Tahoma");
    EXPECT_EQ(runs[0].style.halfPoints, 20);
    EXPECT_TRUE(runs[1].style.bold);
    EXPECT_FALSE(runs[2].style.bold);
    EXPECT_TRUE(runs[3].style.italic);
    EXPECT_TRUE(runs[5].style.underline);
    EXPECT_EQ(runs[7].style.color, (text::Color{255, 0, 0}));
    EXPECT_FALSE(runs[8].style.color.has_value());
    EXPECT_EQ(runs[9].style.font, "Times New Roman");
    EXPECT_EQ(runs[9].style.halfPoints, 28);
    EXPECT_EQ(runs[9].style.color, (text::Color{0, 0, 255}));
}

TEST(RtfToHtml, ShowsBoldAndBreaksAndEscapesText) {
    const std::string html = text::rtfToHtml(
        R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fnil\fcharset0 Tahoma;}}\viewkind4\uc1\pard\f0\fs20 )"
        R"(Hello \b World\b0\line <script>&"x"\par Second\par})");
    EXPECT_EQ(html,
              "<p><span style=\"font-family:'Tahoma';font-size:10pt;\">Hello </span>"
              "<span style=\"font-family:'Tahoma';font-size:10pt;\"><strong>World</strong></span>"
              "<span style=\"font-family:'Tahoma';font-size:10pt;\"><br>&lt;script&gt;&amp;&quot;x&quot;</span></p>\r\n"
              "<p><span style=\"font-family:'Tahoma';font-size:10pt;\">Second</span></p>\r\n");
}

TEST(RtfToHtml, PlainTextInputBecomesParagraphs) {
    EXPECT_EQ(text::rtfToHtml("first\r\n\r\nthird"), "<p>first</p>\r\n<p><br></p>\r\n<p>third</p>\r\n");
}

}  // namespace

namespace {

TEST(RtfReader, DeepNestingKeepsTheTextAndFormatting) {
    const std::string rtf = "{\\rtf1 " + std::string(200000, '{') + "\\b deep" + std::string(200000, '}') + " after}";
    const auto doc = text::readRtf(rtf);
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    EXPECT_EQ(text::writePlainText(doc), "deep after");
    EXPECT_TRUE(doc.paragraphs[0].runs[0].style.bold);
    EXPECT_FALSE(doc.paragraphs[0].runs.back().style.bold);
}

}  // namespace
