// HTML to rich text and back, and the rich text the writer produces.
#include "platform/text/convert.h"

#include <gtest/gtest.h>

namespace {

// The parts of a document a round trip must keep: text and character formatting.
struct Visible {
    std::string text;
    bool bold, italic, underline;
    std::optional<text::Color> color;
    bool operator==(const Visible&) const = default;
};

std::vector<std::vector<Visible>> visible(const text::Document& doc) {
    std::vector<std::vector<Visible>> out;
    for (const auto& p : doc.paragraphs) {
        std::vector<Visible> runs;
        for (const auto& r : p.runs) {
            Visible v{r.text, r.style.bold, r.style.italic, r.style.underline, r.style.color};
            if (!runs.empty() && runs.back().bold == v.bold && runs.back().italic == v.italic &&
                runs.back().underline == v.underline && runs.back().color == v.color)
                runs.back().text += v.text;
            else
                runs.push_back(v);
        }
        out.push_back(runs);
    }
    return out;
}

class HtmlRtfRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(HtmlRtfRoundTrip, KeepsTextAndFormatting) {
    const std::string html = GetParam();
    const std::string rtf = text::htmlToRtf(html);
    for (unsigned char c : rtf) ASSERT_LT(c, 0x80) << "rich text is 7-bit: " << rtf;
    EXPECT_EQ(visible(text::readRtf(rtf)), visible(text::readHtml(html))) << rtf;
    // and once more through HTML
    EXPECT_EQ(visible(text::readHtml(text::rtfToHtml(rtf))), visible(text::readHtml(html))) << rtf;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlRtfRoundTrip,
    testing::Values(
        "<p>Hello <b>World</b><br>next line</p><p>Second paragraph</p>",
        "<p><i>italic</i>, <u>under</u> and <span style=\"color:#c00000\">red</span></p><p><br></p><p>after a blank line</p>",
        "<p>caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 \xD0\xB9</p>",
        "<p>braces {x} and back\\slash &amp; &lt;tag&gt;</p>",
        "<p>tab\tin text</p>"));

TEST(RtfWriter, WritesWindows1252AndUnicodeEscapes) {
    const std::string rtf = text::htmlToRtf("<p>\xC3\xA9\xE2\x82\xAC\xE6\x9D\xB1\xF0\x9F\x98\x80{}\\</p>");
    EXPECT_NE(rtf.find("\\ansicpg1252"), std::string::npos);
    EXPECT_NE(rtf.find("\\'e9\\'80\\u26481?\\u-10179?\\u-8704?\\{\\}\\\\"), std::string::npos) << rtf;
}

TEST(RtfWriter, BoldAndLineBreakFromHtml) {
    const std::string rtf = text::htmlToRtf("Dear <b>John</b><br>Thanks");
    EXPECT_NE(rtf.find("Dear \\b John\\b0 \\line Thanks\\par"), std::string::npos) << rtf;
    EXPECT_EQ(text::rtfToPlainText(rtf), "Dear John\nThanks");
}

TEST(RtfWriter, EmptyHtmlGivesAnEmptyDocument) {
    const std::string rtf = text::htmlToRtf("");
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(text::rtfToPlainText(rtf), "");
}

}  // namespace

// What a browser's editor sends is reduced to the markup the editors make.
TEST(CleanHtml, KeepsFormattingAndDropsEverythingActive) {
    struct Case {
        const char* html;
        const char* text;  // what a reader sees afterwards
    };
    const Case cases[] = {
        {"<p>Hi <script>alert(1)</script>there</p>", "Hi there"},
        {"<p onclick=\"steal()\" onmouseover=x>Hi</p>", "Hi"},
        {"<img src=x onerror=\"steal()\"><p>pic</p>", "pic"},
        {"<a href=\"javascript:steal()\">link</a>", "link"},
        {"<iframe src=\"http://evil\"></iframe><style>p{}</style><p>ok</p>", "ok"},
        {"<p>&lt;script&gt;</p>", "<script>"},
        {"<svg onload=steal()></svg><p>x</p>", "x"},
    };
    for (const auto& c : cases) {
        const std::string clean = text::cleanHtml(c.html);
        for (const char* bad : {"script>", "onclick", "onerror", "onload", "onmouseover", "src", "href", "iframe", "style>", "svg", "steal"})
            EXPECT_EQ(clean.find(bad), std::string::npos) << c.html << " -> " << clean << " has " << bad;
        EXPECT_EQ(text::htmlToPlainText(clean), c.text) << clean;
    }
    const std::string kept = text::cleanHtml("<p><strong>b</strong> <em>i</em> <u>u</u> <span style=\"color:#ff0000\">r</span></p>");
    EXPECT_NE(kept.find("<strong>b</strong>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<em>i</em>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<u>u</u>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("color"), std::string::npos) << kept;
}
