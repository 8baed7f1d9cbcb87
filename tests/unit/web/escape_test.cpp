/*
 * Checks the escaping helpers per output context. HTML text and attributes share one rule set,
 * JavaScript strings use backslash and \x escapes, and URLs percent-encode UTF-8 bytes and decode
 * back. Also covers the Html wrapper, which escapes text unless built with raw, and appendJson,
 * which writes JSON string content for any bytes.
 */
#include <gtest/gtest.h>

#include "platform/web/markup/escape.h"
#include "platform/web/markup/escape_json.h"
#include "platform/web/markup/html.h"

using namespace web;

TEST(Escape, EachContextHasItsOwnRules) {
    struct Case {
        std::string in, html, js, url;
    };
    const Case cases[] = {
        {"plain", "plain", "plain", "plain"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;", "a\\x3Cb\\x3E\\x26\\\"c\\'", "a%3Cb%3E%26%22c%27"},
        {"</script><!--", "&lt;/script&gt;&lt;!--", "\\x3C/script\\x3E\\x3C!--", "%3C%2Fscript%3E%3C%21--"},
        {"line\r\nnext\\", "line\r\nnext\\", "line\\r\\nnext\\\\", "line%0D%0Anext%5C"},
        {"Müller 50%", "Müller 50%", "Müller 50%", "M%C3%BCller%2050%25"},
    };
    // Each case also round-trips decodeUrl(encodeUrl(in)).
    for (const auto& c : cases) {
        EXPECT_EQ(escapeHtml(c.in), c.html) << c.in;
        EXPECT_EQ(escapeAttr(c.in), c.html) << c.in;
        EXPECT_EQ(escapeJs(c.in), c.js) << c.in;
        EXPECT_EQ(encodeUrl(c.in), c.url) << c.in;
        EXPECT_EQ(decodeUrl(c.url), c.in) << c.in;
    }
}

TEST(Escape, DecodeKeepsMalformedEscapesAndReadsPlus) {
    // "+" becomes a space. A "%" not followed by two hex digits, including one at the very end, is
    // kept as it stands.
    EXPECT_EQ(decodeUrl("a+b%2"), "a b%2");
    EXPECT_EQ(decodeUrl("%zz%41"), "%zzA");
    EXPECT_EQ(decodeUrl("%"), "%");
}

TEST(Escape, TextToHtmlShowsLineBreaks) {
    // Each of CRLF, LF and CR becomes one <br/>, so "\r\n" does not give two.
    EXPECT_EQ(textToHtml("a\r\nb\nc\rd<"), "a<br/>b<br/>c<br/>d&lt;");
}

TEST(Escape, HtmlFromTextIsEscapedAndRawOnlyWhenAsked) {
    Html t = std::string("<b>x</b>");
    EXPECT_EQ(t.str(), "&lt;b&gt;x&lt;/b&gt;");
    EXPECT_EQ(raw("<b>x</b>").str(), "<b>x</b>");
    // Concatenation escapes only the part built from text; the raw parts pass through.
    EXPECT_EQ((raw("<i>") + Html("&") + raw("</i>")).str(), "<i>&amp;</i>");
}

TEST(Escape, JsonStringsAreValidJsonForAnyBytes) {
    const struct {
        std::string in, json;
    } cases[] = {
        {"plain </script>", "plain </script>"},
        {"q\"b\\\n\r\t\x01\x1f", "q\\\"b\\\\\\n\\r\\t\\u0001\\u001f"},
        {"Müller €𝄞", "Müller €𝄞"},
        // not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate
        {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        appendJson(out, c.in);
        // The "x" prefix shows appendJson appends without clearing and adds no surrounding quotes.
        // Each byte of the overlong form and the surrogate gets its own replacement, hence two and
        // three replacements.
        EXPECT_EQ(out, "x" + c.json) << c.in;
    }
}
