// Bulleted and numbered lists through HTML, rich text and plain text, the rich text other programs
// write, paragraphs stored with a typed bullet before lists were kept, and a long list converted
// whole (its cost is measured by bench/text).
#include "platform/text/convert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A paragraph as a list sees it: "b1:text" is a bulleted item of level 1, "n0:text" a numbered one
// of level 0, "p:text" an ordinary paragraph.
std::vector<std::string> items(const text::Document& doc) {
    std::vector<std::string> out;
    for (const auto& p : doc.paragraphs) {
        std::string s = p.list == text::ListKind::Bullet ? "b" : p.list == text::ListKind::Numbered ? "n" : "p";
        if (p.list != text::ListKind::None) s += std::to_string(p.listLevel);
        s += ':';
        for (const auto& r : p.runs) s += r.text;
        out.push_back(s);
    }
    return out;
}

using Items = std::vector<std::string>;

struct ListCase {
    const char* html;
    Items items;
    const char* plain;  // as the e-mail's text part and the reports show it
};

class ListRoundTrip : public testing::TestWithParam<ListCase> {};

TEST_P(ListRoundTrip, StaysAListThroughRichText) {
    const auto& c = GetParam();
    EXPECT_EQ(items(text::readHtml(c.html)), c.items);
    const std::string rtf = text::htmlToRtf(c.html);
    EXPECT_EQ(items(text::readRtf(rtf)), c.items) << rtf;
    const std::string html = text::rtfToHtml(rtf);
    EXPECT_EQ(items(text::readHtml(html)), c.items) << html;
    EXPECT_EQ(text::htmlToRtf(html), rtf) << "a second round changes nothing";
    EXPECT_EQ(text::htmlToPlainText(c.html), c.plain);
    EXPECT_EQ(text::rtfToPlainText(rtf), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListRoundTrip,
    testing::Values(
        // what the editor sends (Quill's semantic HTML), with bold and the euro sign in an item
        ListCase{"<p>Plan</p><ul><li>six desks</li><li>twelve <strong>chairs</strong></li></ul>"
                 "<ol><li>measure</li><li>deliver \xE2\x82\xAC 5</li></ol><p>after</p>",
                 {"p:Plan", "b0:six desks", "b0:twelve chairs", "n0:measure", "n0:deliver \xE2\x82\xAC 5", "p:after"},
                 "Plan\n\xE2\x80\xA2 six desks\n\xE2\x80\xA2 twelve chairs\n1. measure\n2. deliver \xE2\x82\xAC 5\nafter"},
        // Quill's own markup: every item in an <ol>, its kind and indent on the item
        ListCase{"<ol><li data-list=\"bullet\">a</li><li data-list=\"ordered\">b</li>"
                 "<li data-list=\"ordered\" class=\"ql-indent-1\">c</li><li data-list=\"ordered\">d</li></ol>",
                 {"b0:a", "n0:b", "n1:c", "n0:d"},
                 "\xE2\x80\xA2 a\n1. b\n    1. c\n2. d"},
        // nested lists as browsers write them; numbers start again after a paragraph and in a
        // new list of another kind
        ListCase{"<ol><li>one<ul><li>x</li><li>y</li></ul></li><li>two</li></ol><p>-</p><ol><li>again</li></ol>",
                 {"n0:one", "b1:x", "b1:y", "n0:two", "p:-", "n0:again"},
                 "1. one\n    \xE2\x80\xA2 x\n    \xE2\x80\xA2 y\n2. two\n-\n1. again"},
        // an item two levels deeper than the one before it
        ListCase{"<ol><li data-list=\"bullet\">a</li><li data-list=\"bullet\" class=\"ql-indent-2\">deep</li></ol>",
                 {"b0:a", "b2:deep"}, "\xE2\x80\xA2 a\n        \xE2\x80\xA2 deep"},
        // empty items are kept
        ListCase{"<ul><li>a</li><li><br></li><li></li><li>d</li></ul>", {"b0:a", "b0:", "b0:", "b0:d"},
                 "\xE2\x80\xA2 a\n\xE2\x80\xA2 \n\xE2\x80\xA2 \n\xE2\x80\xA2 d"}));

TEST(ListHtml, TheEditorGetsQuillsListItems) {
    const std::string html = text::cleanHtml("<ul><li>a</li></ul><ol><li>b<ul><li>c</li></ul></li></ol><p>d</p>");
    EXPECT_EQ(html,
              "<ul><li data-list=\"bullet\">a</li></ul><ol><li data-list=\"ordered\">b"
              "<ul><li data-list=\"bullet\">c</li></ul></li></ol>\r\n<p>d</p>\r\n");
}

TEST(ListRtf, ListsAreParagraphNumberingOfAListTable) {
    const std::string rtf = text::htmlToRtf("<ul><li>a</li></ul><ol><li>b</li><li>c</li></ol><p>d</p>");
    for (const char* part : {"{\\*\\listtable", "\\levelnfc23", "\\levelnfc0", "{\\*\\listoverridetable",
                             "{\\listoverride\\listid1\\listoverridecount0\\ls1}",
                             "{\\listtext\\pard\\plain\\f0\\fs20 \\'95\\tab}\\pard\\ls1\\ilvl0\\fi-360\\li720\\lin720 a\\par",
                             "{\\listtext\\pard\\plain\\f0\\fs20 2.\\tab}\\pard\\ls2\\ilvl0\\fi-360\\li720\\lin720 c\\par",
                             "\\pard d\\par"})
        EXPECT_NE(rtf.find(part), std::string::npos) << part << " in " << rtf;
}

// Lists as word processors and rich-edit controls store them.
TEST(ListRtf, ReadsTheListsOtherProgramsWrite) {
    struct Case {
        const char* name;
        const char* rtf;
        Items items;
    };
    const Case cases[] = {
        {"a list table with \\listtext",
         R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f3 Symbol;}})"
         R"({\*\listtable{\list\listtemplateid7{\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}{\levelnumbers;}\f3})"
         R"({\listlevel\levelnfc4{\leveltext\'02\'01.;}{\levelnumbers\'01;}}{\listname ;}\listid42})"
         R"({\list\listtemplateid8\listsimple{\listlevel\levelnfc0{\leveltext\'02\'00.;}{\levelnumbers\'01;}}{\listname ;}\listid43}})"
         R"({\*\listoverridetable{\listoverride\listid42\listoverridecount0\ls1}{\listoverride\listid43\listoverridecount0\ls2}})"
         "\n\\pard Intro\\par\n"
         R"({\listtext\pard\plain\f3 \u-3913 ?\tab}\pard\ls1\ilvl0\fi-360\li720 Bullet\par)"
         "\n"
         R"({\listtext\pard\plain a.\tab}\pard\ls1\ilvl1\fi-360\li1440 Letter\par)"
         "\n"
         R"({\listtext\pard\plain 1.\tab}\pard\ls2\fi-360\li720 Number\par)"
         "\n\\pard Outro\\par}",
         {"p:Intro", "b0:Bullet", "n1:Letter", "n0:Number", "p:Outro"}},
        {"a rich-edit control's \\pn numbering",
         R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fnil Tahoma;}{\f1\fnil\fcharset2 Symbol;}})"
         "\n"
         R"(\pard{\pntext\f1\'B7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'B7}}\fi-720\li720\f0 one\par)"
         "\n"
         R"({\pntext\f1\'B7\tab}two\par)"
         "\n"
         R"(\pard{\pntext\f0 1.\tab}{\*\pn\pnlvlbody\pnf0\pnindent0\pnstart1\pndec{\pntxta.}}\fi-720\li720 first\par)"
         "\n\\pard plain\\par}",
         {"b0:one", "b0:two", "n0:first", "p:plain"}},
        {"\\listtext and \\ls without a list table", R"({\rtf1\ansi{\listtext 3.\tab}\ls9 x\par\pard y\par})",
         {"n0:x", "p:y"}},
        {"marker text of a paragraph that is no list item stays its text",
         R"({\rtf1\ansi{\pntext \'95\tab}plain\par})", {"p:\xE2\x80\xA2\tplain"}},
    };
    for (const auto& c : cases) EXPECT_EQ(items(text::readRtf(c.rtf)), c.items) << c.name;
}

// Before lists were kept, a list was stored as paragraphs that begin with a typed bullet or
// number: such notes read back exactly as they were stored, as paragraphs.
TEST(ListRtf, ParagraphsWithATypedBulletStayAsTheyAre) {
    const char* stored =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs20 \\'95 six desks\\par\r\n\\'95 twelve chairs\\par\r\n1. measure\\par\r\n}\r\n";
    EXPECT_EQ(items(text::readRtf(stored)), (Items{"p:\xE2\x80\xA2 six desks", "p:\xE2\x80\xA2 twelve chairs", "p:1. measure"}));
    const std::string html = text::rtfToHtml(stored);
    EXPECT_EQ(html.find("<li"), std::string::npos) << html;
    EXPECT_EQ(text::rtfToPlainText(stored), "\xE2\x80\xA2 six desks\n\xE2\x80\xA2 twelve chairs\n1. measure");
    EXPECT_EQ(items(text::readRtf(text::htmlToRtf(html))), items(text::readRtf(stored)));
}

TEST(ListRtf, FortyThousandItemsConvertCompletely) {
    constexpr int n = 40000;
    std::string html = "<ol>";
    for (int i = 1; i <= n; ++i) html += "<li>item " + std::to_string(i) + "</li>";
    html += "</ol>";
    const std::string rtf = text::htmlToRtf(html);
    const auto doc = text::readRtf(rtf);
    ASSERT_EQ(doc.paragraphs.size(), static_cast<std::size_t>(n));
    for (const auto& p : doc.paragraphs) ASSERT_EQ(p.list, text::ListKind::Numbered);
    EXPECT_NE(rtf.find("{\\listtext\\pard\\plain\\f0\\fs20 40000.\\tab}\\pard\\ls1\\ilvl0"), std::string::npos);
    const std::string back = text::rtfToHtml(rtf);
    EXPECT_EQ(back.find("<ol>"), back.rfind("<ol>")) << "one list";
    const std::string plain = text::htmlToPlainText(html);
    EXPECT_EQ(plain.substr(plain.rfind('\n') + 1), "40000. item 40000");
}

}  // namespace
