// Rich text, HTML and plain text conversions of the opportunity notes and e-mail pages.
#include "library/rich_text.h"

#include <gtest/gtest.h>

namespace {

TEST(RichText, HtmlToPlainTextKeepsWordsAndLines) {
    // Each case checks that tags are dropped, entities are decoded only once ("&amp;lt;" gives
    // "&lt;"), runs of spaces become one, spaces before a closing paragraph are cut, and a
    // paragraph end or br becomes "\n".
    const struct { const char* html; const char* text; } cases[] = {
        {"", ""},
        {"<p>Fish &amp; Chips</p>", "Fish & Chips"},
        {"two  words", "two words"},
        {"<p>a line </p>", "a line"},
        {"&amp;lt;", "&lt;"},
        {"Dear <b>John</b>,", "Dear John,"},
        {"<p>First</p><p>Second</p>", "First\nSecond"},
        {"one<br>two", "one\ntwo"},
        {"&quot;q&quot; &apos;a&apos; &gt; &lt;", "\"q\" 'a' > <"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLToPlainText(c.html), c.text) << c.html;
}

TEST(RichText, BoldAndLineBreakSurviveTheRoundTrip) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Plain \\b bold\\b0\\line next line\\par}";
    std::string html;
    RTFToHTML(rtf, html);
    EXPECT_NE(html.find("bold"), std::string::npos) << html;
    EXPECT_TRUE(html.find("<b>") != std::string::npos || html.find("<strong>") != std::string::npos) << html;
    EXPECT_NE(html.find("<br"), std::string::npos) << html;

    // The HTML made from the RTF goes back to RTF and then to plain text, so bold and the line
    // break must survive both directions.
    std::string back;
    HTMLToRTF(html, back);
    EXPECT_EQ(back.rfind("{\\rtf1", 0), 0u) << back;
    EXPECT_NE(back.find("\\b"), std::string::npos) << back;
    std::string plain = "unchanged";
    RTFToPlainText(back, plain);
    EXPECT_NE(plain.find("Plain bold"), std::string::npos) << plain;
    EXPECT_NE(plain.find("next line"), std::string::npos) << plain;
}

TEST(RichText, CharactersOutsideTheCodePageSurvive) {
    std::string rtf, html;
    HTMLToRTF("<p>\xD0\x96ukov &amp; Caf\xC3\xA9 \xE2\x82\xAC</p>", rtf);
    EXPECT_NE(rtf.find("\\u1046"), std::string::npos) << rtf;
    RTFToHTML(rtf, html);
    // Back in HTML, the same UTF-8 bytes must appear, with the ampersand escaped again.
    EXPECT_NE(html.find("\xD0\x96ukov &amp; Caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << html;
}

TEST(RichText, EmptyAndNonRichInput) {
    std::string rtf;
    HTMLToRTF("", rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
    // The output starts as "before", so the exact match shows that RTFToPlainText replaces its
    // output, and that text without an RTF header comes back unchanged.
    std::string plain = "before";
    RTFToPlainText("just a note", plain);
    EXPECT_EQ(plain, "just a note");
    std::string html;
    // Text that is not RTF is still turned into HTML, with its angle brackets escaped.
    RTFToHTML("just <a> note", html);
    EXPECT_NE(html.find("just &lt;a&gt; note"), std::string::npos) << html;
}

}  // namespace
