// The page registry, unique control names, questions that continue on the answer, and the one
// routine that stores uploads.
#include <unistd.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/web/pages/application.h"
#include "platform/web/pages/confirm.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/http/http_server.h"
#include "platform/web/pages/upload.h"
#include "unit/web/served_page.h"

using namespace web;

namespace {

// Each test gets its own directory under the system temp path, and the process id is part of the
// name so that parallel runs of the suite do not share files.
std::filesystem::path testDir(const std::string& what) {
    return std::filesystem::temp_directory_path() / ("web-framework-test-" + what + "-" + std::to_string(::getpid()));
}

// A page with no controls, used both as a class to register and as a page that always builds
// without error.
struct Blank : Page {
    explicit Blank(PageContext& c) : Page(c) {}
};
struct Other : Page {
    explicit Other(PageContext& c) : Page(c) {}
};

// Lookups are exact and case-sensitive: "tqorhome" misses the entry registered as "Tqorhome", and
// the empty name finds nothing.
TEST(PageRegistry, FindsRegisteredPagesByExactNameOnly) {
    PageRegistry r;
    const std::string blank = pageClass<Blank>().name();  // the class name with its namespace
    EXPECT_TRUE(r.find(blank).empty());
    r.add<Blank>();
    r.add("Tqorhome", pageClass<Other>());
    EXPECT_EQ(r.find(blank), pageClass<Blank>());
    EXPECT_EQ(r.find("Tqorhome"), pageClass<Other>());
    EXPECT_TRUE(r.find("tqorhome").empty());
    EXPECT_TRUE(r.find("").empty());

    r.add("Tqorhome", pageClass<Blank>());  // a later registration replaces the earlier one
    EXPECT_EQ(r.find("Tqorhome"), pageClass<Blank>());
    r.remove("Tqorhome");
    EXPECT_FALSE(r.contains("Tqorhome"));
    r.add(blank, {});  // an empty class removes the name as well
    EXPECT_FALSE(r.contains(blank));
}

// Four threads each make 2000 calls over the ten names page0 to page9. The call depends on i % 3:
// 0 adds, 1 removes, 2 finds. The test passes if every thread joins without the registry failing.
TEST(PageRegistry, TakesConcurrentReadersAndWriters) {
    PageRegistry r;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&r, t] {
            for (int i = 0; i < 2000; ++i) {
                // For example, thread t = 1 at i = 0 adds "page1", and at i = 1 removes "page2".
                const std::string name = "page" + std::to_string((i + t) % 10);
                if (i % 3 == 0) r.add(name, pageClass<Blank>());
                else if (i % 3 == 1) r.remove(name);
                else (void)r.find(name);
            }
        });
    for (auto& th : threads) th.join();
    SUCCEED();
}

// Two controls of one name: in one container, in a region, in a frame, or differing in case.
struct SameNameTwice : Page {
    explicit SameNameTwice(PageContext& c) : Page(c) {}
    Edit a{this, "edtname"};
    Edit b{this, "edtname"};
};
// The names differ only in case ("btnsave" and "BtnSave"), and the label sits inside a region.
// Uniqueness is therefore expected across case and across nested containers.
struct SameNameInRegion : Page {
    explicit SameNameInRegion(PageContext& c) : Page(c) {}
    Button btnsave{this, "btnsave", "Save"};
    Region region{this, "region"};
    Label inner{&region, "BtnSave"};
};
// The inner "btnhome" belongs to the frame, yet it still clashes with the page's own "btnhome".
struct SameNameInFrame : Page {
    explicit SameNameInFrame(PageContext& c) : Page(c) {}
    struct Side : Frame {
        explicit Side(Container* p) : Frame(p, "frmside") {}
        Button btnhome{this, "btnhome", "Home"};
    } side{this};
    Button btnhome{this, "btnhome", "Home"};
};
// The label takes the name that the page's Confirmations control uses, so building this page is
// expected to fail with that name in the error.
struct ReservedName : Page {
    explicit ReservedName(PageContext& c) : Page(c) {}
    Label l{this, Confirmations::kName};
};

// Returns the logic_error's message. If the build succeeds it returns "no error", so the callers'
// find checks fail instead of the test aborting.
template <class P>
std::string buildError(Session& s) {
    try {
        s.moveToPage(pageClass<P>());
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(ControlNames, ADuplicateFailsWhenThePageIsBuiltNamingIt) {
    AppSettings st;
    st.cacheRoot = testDir("names");
    Application app(st);
    auto s = app.createSession("k", {});
    // The session starts on a page that builds without error, so the last check can show that a
    // failed build leaves it where it was.
    s->moveToPage(pageClass<Blank>());
    Page* before = s->activePage();

    // The search includes the quotes, so the message must quote the duplicate name exactly as the
    // later control spelled it.
    EXPECT_NE(buildError<SameNameTwice>(*s).find("\"edtname\""), std::string::npos);
    EXPECT_NE(buildError<SameNameInRegion>(*s).find("\"BtnSave\""), std::string::npos);
    EXPECT_NE(buildError<SameNameInFrame>(*s).find("\"btnhome\""), std::string::npos);
    EXPECT_NE(buildError<ReservedName>(*s).find(Confirmations::kName), std::string::npos);
    const std::string e = buildError<SameNameTwice>(*s);
    EXPECT_NE(e.find("SameNameTwice"), std::string::npos) << e;  // and the page
    EXPECT_EQ(s->activePage(), before);  // the session stays on its page
}

// ---- questions asked by the server ----

struct AskingPage : Page {
    explicit AskingPage(PageContext& c) : Page(c) {}
    int deleted = 0;
    // Clicking only asks the question; the deletion waits in the continuation until the answer
    // comes.
    Button btndelete{this, "btndelete", "Delete",
                     [this] { confirm("Delete this line?", [this] { ++deleted; }); }, Button::Mode::Async};
};

struct AskingServer : ::testing::Test, webtest::ServedPage<AskingPage> {
    void SetUp() override { serve(testDir("confirm")); }
    // Clicks Delete and returns the question's action.
    nlohmann::json ask() {
        auto j = browser.event("btndelete", "click");
        for (const auto& a : j["actions"])
            if (a["op"] == "confirm") return a;
        ADD_FAILURE() << j.dump();
        return {};
    }
};

TEST_F(AskingServer, TheContinuationRunsOnYesOnlyAndOnce) {
    auto q = ask();
    EXPECT_EQ(q["text"], "Delete this line?");
    EXPECT_EQ(q["target"], Confirmations::kName);
    EXPECT_EQ(page().deleted, 0);  // asking runs nothing

    // An answer is the question's id followed by ":yes" or ":no", sent as the argument of an
    // "answer" event to the confirmations control.
    const std::string yes = q["id"].get<std::string>() + ":yes";
    browser.event(Confirmations::kName, "answer", yes);
    EXPECT_EQ(page().deleted, 1);
    browser.event(Confirmations::kName, "answer", yes);  // a second answer to the same question
    EXPECT_EQ(page().deleted, 1);

    auto q2 = ask();
    browser.event(Confirmations::kName, "answer", q2["id"].get<std::string>() + ":no");
    // The "no" already settled this question, so a later "yes" for the same id finds nothing to
    // run.
    browser.event(Confirmations::kName, "answer", q2["id"].get<std::string>() + ":yes");  // too late
    EXPECT_EQ(page().deleted, 1);
}

TEST_F(AskingServer, AnAnswerWithAnotherTokenOrUnknownIdRunsNothing) {
    auto q = ask();
    const std::string yes = q["id"].get<std::string>() + ":yes";
    // The arguments are an unknown id, an empty id, no id at all, and an uppercase answer; none of
    // them runs the deletion.
    for (const std::string& arg : {std::string("nosuchid:yes"), std::string(":yes"), std::string("yes"),
                                  q["id"].get<std::string>() + ":YES"}) {
        browser.event(Confirmations::kName, "answer", arg);
        EXPECT_EQ(page().deleted, 0) << arg;
    }
    q = ask();
    // A copy of the browser that differs only in its token. Its answer is expected to bring back a
    // navigate action and run nothing.
    webtest::Browser forged = browser;
    forged.token = std::string(32, '0');
    auto j = forged.event(Confirmations::kName, "answer", q["id"].get<std::string>() + ":yes");
    EXPECT_EQ(j["actions"][0]["op"], "navigate");  // a token of another page only reloads
    EXPECT_EQ(page().deleted, 0);
    // The forged answer left the question pending, so the real browser's answer still runs it, and
    // only once.
    browser.event(Confirmations::kName, "answer", q["id"].get<std::string>() + ":yes");
    EXPECT_EQ(page().deleted, 1);
}

TEST_F(AskingServer, UnansweredQuestionsAreCapped) {
    // Five questions beyond the cap are asked and none is answered; the pending count stays at
    // kMaxPending.
    for (std::size_t i = 0; i < Confirmations::kMaxPending + 5; ++i) ask();
    auto* c = dynamic_cast<Confirmations*>(page().findControl(Confirmations::kName));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pending(), Confirmations::kMaxPending);
}

// ---- storing uploads ----

TEST(StoreUpload, KeepsTheBaseNameAndNeverOverwrites) {
    const auto dir = testDir("upload");
    std::filesystem::remove_all(dir);
    std::set<std::filesystem::path> paths;
    // The client names are a Windows path, a relative path that climbs upward, a plain name, "..",
    // and an empty name. Each one must land directly in dir / "sub".
    for (const char* client : {"C:\\Users\\me\\report.pdf", "../../etc/report.pdf", "report.pdf", "..", ""}) {
        std::istringstream in("bytes");
        UploadedFile f = storeUpload(in, dir / "sub", client);
        EXPECT_EQ(f.path.parent_path(), dir / "sub") << client;
        EXPECT_EQ(f.size, 5u);
        const std::string stored = f.path.filename().string();
        // The stored file name ends with the name storeUpload kept from the client. Three uploads
        // share "report.pdf", so something before that suffix keeps their paths distinct.
        EXPECT_EQ(stored.substr(stored.size() - f.clientName.size()), f.clientName) << client;
        EXPECT_TRUE(paths.insert(f.path).second) << "two uploads share " << stored;
    }
    EXPECT_EQ(paths.size(), 5u);
    std::size_t files = 0;
    // Five regular files on disk confirm that no upload replaced another.
    for (const auto& e : std::filesystem::directory_iterator(dir / "sub")) files += e.is_regular_file();
    EXPECT_EQ(files, 5u);
    std::filesystem::remove_all(dir);
}

TEST(StoreUpload, ALongNameIsShortenedAndKeepsItsExtension) {
    const auto dir = testDir("upload-long");
    std::istringstream in("x");
    // The name has 400 + 5 = 405 characters. The stored name is cut to at most 255 characters but
    // keeps its ".docx" extension.
    UploadedFile f = storeUpload(in, dir, std::string(400, 'n') + ".docx");
    EXPECT_EQ(f.clientName.size(), 405u);  // the client's name stays whole for display
    EXPECT_LE(f.path.filename().string().size(), 255u);
    EXPECT_EQ(f.path.extension(), ".docx");
    std::filesystem::remove_all(dir);
}

TEST(StoreUpload, AFileAboveTheLimitLeavesNothingAndTheStreamIsRead) {
    const auto dir = testDir("upload-limit");
    std::filesystem::remove_all(dir);
    // 200000 bytes against a limit of 1000 throws UploadTooLarge. The stream must still be read to
    // its end, and the directory, expected to exist, must stay empty.
    std::istringstream in(std::string(200000, 'a'));
    EXPECT_THROW(storeUpload(in, dir, "big.bin", 1000), UploadTooLarge);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // Exactly 1000 bytes at a limit of 1000 is accepted, so the limit is inclusive.
    std::istringstream exact(std::string(1000, 'a'));
    EXPECT_EQ(storeUpload(exact, dir, "exact.bin", 1000).size, 1000u);
    std::filesystem::remove_all(dir);
}

TEST(StoreUpload, KeepUploadMovesTheFileUnderANewUniqueName) {
    const auto dir = testDir("upload-keep");
    std::filesystem::remove_all(dir);
    std::istringstream one("first"), two("second");
    UploadedFile a = storeUpload(one, dir / "cache", "quote.pdf");
    UploadedFile b = storeUpload(two, dir / "cache", "quote.pdf");
    // The content type is set after storing, to show that keepUpload carries it over to the kept
    // copy.
    a.contentType = "application/pdf";
    UploadedFile ka = keepUpload(a, dir / "docs");
    UploadedFile kb = keepUpload(b, dir / "docs");
    // The cached file is gone, so keeping the upload moved it rather than copying it.
    EXPECT_FALSE(std::filesystem::exists(a.path));
    // Both uploads came from "quote.pdf", yet they end up at different paths under "docs".
    EXPECT_NE(ka.path, kb.path);
    EXPECT_EQ(ka.clientName, "quote.pdf");
    EXPECT_EQ(ka.contentType, "application/pdf");
    std::ifstream in(ka.path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "first");
    EXPECT_THROW(keepUpload(a, dir / "docs"), std::runtime_error);  // moved already
    std::filesystem::remove_all(dir);
}

}  // namespace
