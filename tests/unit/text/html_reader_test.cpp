// HTML to plain text and to the document model.
#include "platform/text/convert.h"

#include <gtest/gtest.h>

namespace {

// Each pair becomes one instance of the parameterised test below.
struct PlainCase {
    const char* html;
    const char* plain;
};

class HtmlToPlainText : public testing::TestWithParam<PlainCase> {};

TEST_P(HtmlToPlainText, GivesWhatAReaderSees) {
    EXPECT_EQ(text::htmlToPlainText(GetParam().html), GetParam().plain) << GetParam().html;
}

// The cases cover these rules. Entities are decoded once, so &amp;lt; gives &lt;. Whitespace
// collapses except inside pre, and a trailing br is dropped. Blocks and br start new lines, and an
// empty paragraph holding only br gives a blank line. List items get a prefix and table cells a
// tab. Head, style and script content vanish, unclosed tags are tolerated and non-ASCII text
// passes through.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToPlainText,
    testing::Values(
        PlainCase{"", ""},
        PlainCase{"<p>Fish &amp; Chips</p>", "Fish & Chips"},
        PlainCase{"two  words", "two words"},
        PlainCase{"a line <br>", "a line"},
        PlainCase{"a line <br>and the next", "a line\nand the next"},
        PlainCase{"&amp;lt;", "&lt;"},
        PlainCase{"&quot;q&quot; &apos;a&apos; &gt;", "\"q\" 'a' >"},
        // words and paragraphs are not glued together
        PlainCase{"Dear <b>John</b>", "Dear John"},
        PlainCase{"<b>Dear</b> <i>John</i>,", "Dear John,"},
        PlainCase{"<p>Dear John</p><p>Regards</p>", "Dear John\nRegards"},
        PlainCase{"one<br>two<br/>three", "one\ntwo\nthree"},
        PlainCase{"<p>one</p>\r\n<p><br></p>\n<p>two</p>", "one\n\ntwo"},
        PlainCase{"<div>one<div>inner</div>after</div>", "one\ninner\nafter"},
        PlainCase{"<p>  spaced\n  out\ttext  </p>", "spaced out text"},
        PlainCase{"<ul><li>first</li><li>second</li></ul><ol><li>a</li><li>b</li></ol>",
                  "\xE2\x80\xA2 first\n\xE2\x80\xA2 second\n1. a\n2. b"},
        PlainCase{"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "a\tb\nc\td"},
        PlainCase{"<html><head><title>T</title><style>p{}</style></head><body>Hi<script>x()</script></body></html>", "Hi"},
        PlainCase{"<pre>keep  this\n  layout</pre>", "keep  this\n  layout"},
        PlainCase{"a&nbsp;b", "a b"},
        PlainCase{"Zo\xC3\xAB \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC", "Zo\xC3\xAB \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC"},
        PlainCase{"unclosed <b>bold <i>and", "unclosed bold and"},
        // the body of a task e-mail
        PlainCase{"<span style=\"font-size:small;font-family:arial, helvetica, sans-serif\">Call back<br/>"
                  "<br/>J. Smith<br/><br/>Acme Ltd (A001)</span>",
                  "Call back\n\nJ. Smith\n\nAcme Ltd (A001)"}));

// Each styled element becomes its own run, six in all. A style attribute can set every property at
// once. 12pt is stored as 24 half points, and only the first font family is kept, without its
// quotes. Colours given by name, by hex and by rgb() all come out as numbers.
TEST(HtmlReader, TakesStylesFromElementsAndStyleAttributes) {
    const auto doc = text::readHtml(
        "<p><strong>b</strong><em>i</em><u>u</u><span style=\"font-weight:bold;font-style:italic;"
        "text-decoration:underline;color:#ff0000;font-family:'Courier New', monospace;font-size:12pt\">all</span>"
        "<font color=\"blue\" face=\"Arial\">f</font><span style=\"color:rgb(0, 128, 0)\">g</span></p>");
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    const auto& runs = doc.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(runs[0].style.bold);
    EXPECT_TRUE(runs[1].style.italic);
    EXPECT_TRUE(runs[2].style.underline);
    const auto& all = runs[3].style;
    EXPECT_TRUE(all.bold && all.italic && all.underline);
    EXPECT_EQ(all.color, (text::Color{255, 0, 0}));
    EXPECT_EQ(all.font, "Courier New");
    EXPECT_EQ(all.halfPoints, 24);
    EXPECT_EQ(runs[4].style.color, (text::Color{0, 0, 255}));
    EXPECT_EQ(runs[4].style.font, "Arial");
    EXPECT_EQ(runs[5].style.color, (text::Color{0, 128, 0}));
}

TEST(HtmlReader, TextOnlyAndBlankInputs) {
    // Input that is only spaces and line breaks gives no paragraphs at all, and text without any
    // tags comes back unchanged.
    EXPECT_TRUE(text::readHtml("   \r\n ").paragraphs.empty());
    EXPECT_EQ(text::htmlToPlainText("just text"), "just text");
}

}  // namespace
