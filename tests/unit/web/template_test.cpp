/*
 * Checks that templates turn "{%name%}" tags into text, and that pages fill those tags from their
 * controls or a handler. Template::parse splits the markup into literal text and tags. render then
 * asks a callback for each tag, in document order. In the fixture tests, a page named after
 * "tags.html" loads that file from the application's templateDir. The fixture writes the file
 * fresh into a per-process temp directory before each test.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/web/pages/application.h"
#include "platform/web/controls/controls.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/template.h"

using namespace web;

TEST(Template, TagsAndLiteralsInDocumentOrder) {
    // The trailing "{%" is never closed, so it stays literal text; " Two " shows that spaces
    // around a tag name are trimmed.
    auto t = Template::parse("<p>{%one%} and {% Two %}{%three%}</p>{%");
    std::vector<std::string> seen;
    std::string out;
    t.render(out, [&](const std::string& n) {
        seen.push_back(n);
        // The Html built from "<1>" is escaped on output, which gives "&lt;1&gt;".
        return Html(n == "one" ? "<1>" : "x");
    });
    EXPECT_EQ(out, "<p>&lt;1&gt; and xx</p>{%");
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "Two", "three"}));
}

TEST(Template, BracesThatAreNoTagStayText) {
    // A name with an inner space, as in "{%x y%}", and an empty "{%%}" are not tags, so they pass
    // through unchanged.
    auto t = Template::parse("var a = {%x y%}; {%%} {%ok%}");
    std::string out;
    t.render(out, [](const std::string& n) { return Html("[" + n + "]"); });
    EXPECT_EQ(out, "var a = {%x y%}; {%%} [ok]");
}

namespace {
struct TagPage : TemplatePage {
    explicit TagPage(PageContext& ctx) : TemplatePage(ctx, "tags.html") {}
    Label lblname{this, "lblName", "<Ann & Bob>"};
    std::vector<std::string> asked;
    // Receives only tags that match no control, already upper-cased; returning an empty Html
    // renders nothing.
    Html unknownTag(const std::string& tag) override {
        asked.push_back(tag);
        if (tag == "BRANDING") return Html("Qor & Co");
        return {};
    }
};

struct BarePage : TemplatePage {
    explicit BarePage(PageContext& ctx) : TemplatePage(ctx, "tags.html") {}
};

struct TemplateFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("web-template-test-" + std::to_string(::getpid()));
    std::unique_ptr<Application> app;
    std::shared_ptr<Session> s;
    void SetUp() override {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "tags.html") << "<div>{%branding%}|{%LBLNAME%}|{%customerList%}|{%missing%}</div>";
        AppSettings st;
        st.templateDir = dir;
        st.cacheRoot = dir / "cache";
        app = std::make_unique<Application>(st);
        s = app->createSession("k", {});
    }
};
}  // namespace

TEST_F(TemplateFixture, ControlTagsPlaceControlsOtherTagsGoUpperCasedToTheHandler) {
    SessionScope scope(s.get());
    s->moveToPage(pageClass<TagPage>());
    auto& page = dynamic_cast<TagPage&>(*s->activePage());
    std::string html = page.renderBody().str();
    EXPECT_EQ(html,
              "<div>Qor &amp; Co|<span id=\"lblName\" data-wc=\"label\">&lt;Ann &amp; Bob&gt;</span>||</div>");
    // LBLNAME matched lblName regardless of case and became the label's markup, so it never
    // reached unknownTag.
    EXPECT_EQ(page.asked, (std::vector<std::string>{"BRANDING", "CUSTOMERLIST", "MISSING"}));
}

TEST_F(TemplateFixture, PageWithoutHandlerGivesEmptyText) {
    SessionScope scope(s.get());
    s->moveToPage(pageClass<BarePage>());
    EXPECT_EQ(s->activePage()->renderBody().str(), "<div>|||</div>");
}

TEST_F(TemplateFixture, ChangedTemplateFileIsReadAgain) {
    SessionScope scope(s.get());
    s->moveToPage(pageClass<BarePage>());
    s->activePage()->renderBody();
    std::filesystem::last_write_time(dir / "tags.html", std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::hours(1));
    std::ofstream(dir / "tags.html") << "<p>new</p>";
    // The second render shows the new content, so the changed file was read again rather than
    // served from cache.
    EXPECT_EQ(s->activePage()->renderBody().str(), "<p>new</p>");
}
