#include <unistd.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/web/http/buffered_exchange.h"
#include "platform/web/http/session_path.h"
#include "platform/web/pages/application.h"
#include "platform/web/controls/controls.h"

using namespace web;
using namespace std::chrono;

namespace {
struct AppData : SessionData {
    int* destroyed;
    explicit AppData(int* d) : destroyed(d) {}
    ~AppData() override { ++*destroyed; }
};

struct LoginPage : Page {
    explicit LoginPage(PageContext& ctx) : Page(ctx) {}
};
struct MenuPage : Page {
    explicit MenuPage(PageContext& ctx) : Page(ctx) {}
    static inline int destroyed = 0;
    void onDestroy() override { ++destroyed; }
};

struct SessionFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("web-session-test-" + std::to_string(::getpid()));
    std::unique_ptr<Application> app;
    int started = 0, ended = 0, dataFreed = 0;
    void SetUp() override {
        std::filesystem::remove_all(dir);
        AppSettings st;
        st.cacheRoot = dir;
        st.sessionTimeout = seconds(600);
        st.newSessionTimeout = seconds(600);
        app = std::make_unique<Application>(st);
        app->setMainForm<LoginPage>();
        app->setLoginPage<LoginPage>();
        app->onSessionStart([this](Session& s) {
            ++started;
            EXPECT_EQ(&currentSession(), &s);
            s.attach(std::make_unique<AppData>(&dataFreed));
        });
        app->onSessionEnd([this](Session& s) {
            ++ended;
            EXPECT_EQ(&currentSession(), &s);
            EXPECT_TRUE(s.hasData());  // the hook still sees the application's object
        });
    }
};
}  // namespace

TEST_F(SessionFixture, IdleSessionsEndWithTheirDataAndCacheFolder) {
    auto a = app->createSession("k", {});
    auto b = app->createSession("k", {});
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(a->id().size(), 40u);  // 160 random bits
    EXPECT_EQ(started, 2);
    auto folder = a->cacheDir();
    std::ofstream(folder / "report.pdf") << "x";

    auto now = steady_clock::now();
    b->setLastAccess(now);
    a->setLastAccess(now - seconds(601));
    EXPECT_EQ(app->expireIdle(now), 1u);
    EXPECT_EQ(app->sessionCount(), 1u);
    EXPECT_EQ(app->findSession(a->id()), nullptr);
    EXPECT_NE(app->findSession(b->id()), nullptr);
    EXPECT_TRUE(a->ended());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(dataFreed, 1);
    EXPECT_FALSE(std::filesystem::exists(folder));

    b->setLastAccess(now - seconds(599));
    EXPECT_EQ(app->expireIdle(now), 0u);
}

// The idle hook runs once per idle spell, bound to its session, never while a request runs, and
// again only after the next request.
TEST_F(SessionFixture, TheIdleHookRunsOncePerIdleSpellAndNeverDuringARequest) {
    std::vector<Session*> idle;
    app->onSessionIdle([&](Session& s) {
        EXPECT_EQ(&currentSession(), &s);
        idle.push_back(&s);
    });
    auto a = app->createSession("k", {});
    auto b = app->createSession("k", {});
    const auto now = steady_clock::now();
    a->setLastAccess(now - seconds(301));
    b->setLastAccess(now - seconds(299));
    EXPECT_EQ(app->expireIdle(now), 0u);
    EXPECT_EQ(idle, std::vector<Session*>{a.get()});
    app->expireIdle(now + seconds(10));   // b now, a not again
    EXPECT_EQ(idle, (std::vector<Session*>{a.get(), b.get()}));

    idle.clear();
    a->beginRequest({});   // a request: a may be idle again later, but not while it runs
    a->setLastAccess(now - seconds(400));
    {
        std::lock_guard serving(a->requestMutex());
        app->expireIdle(now);
    }
    EXPECT_TRUE(idle.empty());
    app->expireIdle(now);
    EXPECT_EQ(idle, std::vector<Session*>{a.get()});
}

TEST_F(SessionFixture, SessionsThatNeverLoggedInExpireSoonerAndAreCapped) {
    AppSettings st;
    st.cacheRoot = dir / "capped";
    st.sessionTimeout = seconds(600);
    st.newSessionTimeout = seconds(120);
    st.maxNewSessionsPerAddress = 2;
    st.maxNewSessions = 3;
    Application capped(st);
    const auto from = [](const char* address) {
        RequestInfo info;
        info.remoteAddress = address;
        return info;
    };
    auto a1 = capped.createSession("k", from("10.0.0.1"));
    auto a2 = capped.createSession("k", from("10.0.0.1"));
    // The address is full: its oldest unused session makes room, and will say why.
    auto a3 = capped.createSession("k", from("10.0.0.1"));
    EXPECT_TRUE(a1->ended());
    EXPECT_EQ(capped.findSession(a1->id()), nullptr);
    EXPECT_NE(capped.endedReason(a1->id()).find("your address"), std::string::npos) << capped.endedReason(a1->id());
    EXPECT_EQ(capped.endedReason(a2->id()), "");
    // Failed logins lock nobody out: a session with one makes room first (here a3, before the
    // older a2 that never tried), and a newcomer is refused only while every waiting session of
    // the address serves a request.
    capped.noteFailedLogin(*a3);
    auto a3b = capped.createSession("k", from("10.0.0.1"));
    EXPECT_TRUE(a3->ended());
    EXPECT_FALSE(a2->ended());
    {
        std::unique_lock busy2(a2->requestMutex()), busy3(a3b->requestMutex());
        try {
            capped.createSession("k", from("10.0.0.1"));
            FAIL() << "a new session while each of the address's waiting ones serves a request";
        } catch (const SessionLimitReached& e) {
            EXPECT_NE(std::string(e.what()).find("your address"), std::string::npos) << e.what();
        }
    }
    a3 = a3b;
    auto b1 = capped.createSession("k", from("10.0.0.2"));
    EXPECT_EQ(capped.sessionCount(), 3u);

    // A login frees its place: the address may open another one.
    a2->setLoggedIn(true);
    auto a4 = capped.createSession("k", from("10.0.0.1"));
    a3->renew();  // a login renews the session
    auto a5 = capped.createSession("k", from("10.0.0.1"));
    // The address and the total are full: the address's oldest unused session makes room.
    auto a6 = capped.createSession("k", from("10.0.0.1"));
    EXPECT_TRUE(a4->ended());

    // Idle for three minutes: the new ones end, the logged-in ones keep the configured time-out.
    const auto now = steady_clock::now();
    for (auto* s : {&a2, &a3, &a5, &a6, &b1}) (*s)->setLastAccess(now - seconds(180));
    EXPECT_EQ(capped.expireIdle(now), 3u);
    EXPECT_TRUE(a5->ended() && a6->ended() && b1->ended());
    EXPECT_NE(capped.findSession(a2->id()), nullptr);
    EXPECT_NE(capped.findSession(a3->id()), nullptr);
    // Their places are free again, and so is the total.
    auto c1 = capped.createSession("k", from("10.0.0.1"));
    auto c2 = capped.createSession("k", from("10.0.0.1"));
    auto c3 = capped.createSession("k", from("10.0.0.3"));
    EXPECT_EQ(capped.sessionCount(), 5u);
    for (auto* s : {&a2, &a3}) (*s)->setLastAccess(now - seconds(601));
    EXPECT_EQ(capped.expireIdle(now), 2u);
}

TEST_F(SessionFixture, AtTheServersCapTheOldestSessionThatNeverLoggedInEnds) {
    AppSettings st;
    st.cacheRoot = dir / "full";
    st.maxNewSessions = 3;
    Application full(st);
    const auto from = [](const char* address) {
        RequestInfo info;
        info.remoteAddress = address;
        return info;
    };
    auto s1 = full.createSession("k", from("10.0.0.1"));
    auto s2 = full.createSession("k", from("10.0.0.2"));
    auto s3 = full.createSession("k", from("10.0.0.3"));
    std::unique_lock busy(s1->requestMutex());   // s1 is serving a request: it stays
    auto s4 = full.createSession("k", from("10.0.0.4"));
    EXPECT_FALSE(s1->ended());
    EXPECT_TRUE(s2->ended());
    EXPECT_EQ(full.findSession(s2->id()), nullptr);
    s3->setLoggedIn(true);                        // a logged-in session is never taken
    auto s5 = full.createSession("k", from("10.0.0.5"));
    auto s6 = full.createSession("k", from("10.0.0.6"));
    EXPECT_FALSE(s3->ended());
    EXPECT_TRUE(s4->ended());
    EXPECT_EQ(full.sessionCount(), 4u);           // s1, s3 (logged in), s5, s6
    // Every waiting session busy: the newcomer is refused.
    std::unique_lock busy5(s5->requestMutex()), busy6(s6->requestMutex());
    try {
        full.createSession("k", from("10.0.0.7"));
        FAIL() << "a new session while every waiting one serves a request";
    } catch (const SessionLimitReached& e) {
        EXPECT_NE(std::string(e.what()).find("too many sessions"), std::string::npos) << e.what();
    }
}

TEST_F(SessionFixture, AtTheServersCapACrowdFromAFewAddressesEndsItsOwnWaitingSessions) {
    AppSettings st;
    st.cacheRoot = dir / "crowd";
    st.maxNewSessions = 4;
    Application full(st);
    const auto from = [](const char* address) {
        RequestInfo info;
        info.remoteAddress = address;
        return info;
    };
    // Someone opens the login page and takes a while; meanwhile two addresses open session after
    // session. Each newcomer ends a waiting session of the address holding the most of them.
    auto mine = full.createSession("k", from("192.0.2.1"));
    std::vector<std::shared_ptr<Session>> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back(full.createSession("k", from(i % 3 ? "10.0.0.1" : "10.0.0.2")));
    EXPECT_FALSE(mine->ended());
    EXPECT_NE(full.findSession(mine->id()), nullptr);
    EXPECT_TRUE(crowd.front()->ended());
    EXPECT_NE(full.endedReason(crowd.front()->id()).find("too many sessions waiting"), std::string::npos);
    EXPECT_EQ(full.sessionCount(), 4u);
}

TEST_F(SessionFixture, SessionsPerUserAndInAll) {
    AppSettings st;
    st.cacheRoot = dir / "users";
    st.maxSessions = 4;
    st.maxSessionsPerUser = 2;
    Application capped(st);
    const auto now = steady_clock::now();
    auto u1 = capped.createSession("k", {});
    u1->renew();
    capped.countLogin(*u1, "sales1");
    auto u2 = capped.createSession("k", {});
    u2->renew();
    capped.countLogin(*u2, "sales1");
    auto other = capped.createSession("k", {});
    other->renew();
    capped.countLogin(*other, "admin");
    auto waiting = capped.createSession("k", {});
    // At the cap of all sessions the oldest one that never logged in makes room for a newcomer.
    auto u3 = capped.createSession("k", {});
    EXPECT_TRUE(waiting->ended());
    EXPECT_NE(capped.endedReason(waiting->id()).find("too many sessions"), std::string::npos);
    // None to end (the one waiting serves a request now): the newcomer is refused.
    {
        std::unique_lock busyNew(u3->requestMutex());
        try {
            capped.createSession("k", {});
            FAIL() << "a session beyond all";
        } catch (const SessionLimitReached& e) {
            EXPECT_NE(std::string(e.what()).find("too many sessions open"), std::string::npos) << e.what();
        }
    }
    // A third login of sales1 ends the one idle longest, which says so when it is next used.
    u1->setLastAccess(now - seconds(20));
    u2->setLastAccess(now - seconds(30));
    other->setLastAccess(now - seconds(90));
    u3->renew();
    capped.countLogin(*u3, "sales1");
    EXPECT_TRUE(u2->ended());
    EXPECT_FALSE(u1->ended() || u3->ended() || other->ended());
    EXPECT_NE(capped.endedReason(u2->id()).find("idle longest"), std::string::npos) << capped.endedReason(u2->id());
    EXPECT_EQ(capped.sessionCount(), 3u);
    auto more = capped.createSession("k", {});   // its place in all is free again
    // A session serving a request now is in use: the next idle one goes instead.
    std::unique_lock busy(u1->requestMutex());
    more->renew();
    capped.countLogin(*more, "sales1");
    EXPECT_FALSE(u1->ended());
    EXPECT_TRUE(u3->ended());
}

TEST_F(SessionFixture, UploadQuotaPerUserWithinItsPeriod) {
    AppSettings st;
    st.cacheRoot = dir / "quota";
    st.uploadQuotaBytes = 1000;
    st.uploadQuotaPeriod = seconds(60);
    Application app2(st);
    auto a = app2.createSession("k", {});
    a->renew();
    app2.countLogin(*a, "u");
    auto b = app2.createSession("k", {});
    b->renew();
    app2.countLogin(*b, "u");
    auto c = app2.createSession("k", {});
    c->renew();
    app2.countLogin(*c, "v");
    const auto now = steady_clock::now();
    EXPECT_TRUE(app2.chargeUpload(*a, 600, now));
    EXPECT_FALSE(app2.chargeUpload(*b, 401, now)) << "one quota for all sessions of a user";
    EXPECT_TRUE(app2.chargeUpload(*b, 400, now));
    EXPECT_FALSE(app2.chargeUpload(*a, 1, now + seconds(59)));
    EXPECT_TRUE(app2.chargeUpload(*c, 1000, now)) << "another user";
    EXPECT_TRUE(app2.chargeUpload(*a, 1000, now + seconds(60))) << "the period has passed";
    EXPECT_FALSE(app2.chargeUpload(*c, 1001, now + seconds(600))) << "larger than the quota alone";
}

TEST_F(SessionFixture, ANewSessionNeverOutlivesTheConfiguredTimeOut) {
    AppSettings st;
    st.cacheRoot = dir / "short";
    st.sessionTimeout = seconds(30);  // shorter than the time-out of new sessions
    Application shortLived(st);
    auto s = shortLived.createSession("k", {});
    const auto now = steady_clock::now();
    s->setLastAccess(now - seconds(31));
    EXPECT_EQ(shortLived.expireIdle(now), 1u);
}

TEST_F(SessionFixture, SessionServingARequestIsNotExpired) {
    auto a = app->createSession("k", {});
    a->setLastAccess(steady_clock::now() - hours(1));
    {
        std::lock_guard busy(a->requestMutex());
        EXPECT_EQ(app->expireIdle(), 0u);
    }
    EXPECT_EQ(app->expireIdle(), 1u);
}

TEST_F(SessionFixture, MoveToPageReleasesThePageAfterTheRequest) {
    auto s = app->createSession("k", {});
    SessionScope scope(s.get());
    s->moveToPage(pageClass<MenuPage>());
    Page* menu = s->activePage();
    EXPECT_TRUE(menu->pageClass() == pageClass<MenuPage>());
    EXPECT_FALSE(menu->pageClass() == pageClass<LoginPage>());
    EXPECT_TRUE(PageClass().empty());
    MenuPage::destroyed = 0;
    s->MoveToPage<LoginPage>();
    EXPECT_EQ(MenuPage::destroyed, 0);  // the released page lives until the request ends
    s->endRequest();
    EXPECT_EQ(MenuPage::destroyed, 1);
}

namespace {
// A page whose creation fails while `failing` is set (as when its database cannot be read).
struct FragilePage : Page {
    explicit FragilePage(PageContext& ctx) : Page(ctx) {}
    static inline bool failing = false;
    void onCreate() override {
        if (failing) throw std::runtime_error("cannot be read");
    }
};
struct OtherPage : Page {
    explicit OtherPage(PageContext& ctx) : Page(ctx) {}
};
}  // namespace

TEST_F(SessionFixture, APageThatCannotBeCreatedLeavesThePageTheUserWasOn) {
    auto s = app->createSession("k", {});
    SessionScope scope(s.get());
    s->moveToPage(pageClass<MenuPage>());
    Page* menu = s->activePage();
    FragilePage::failing = true;
    EXPECT_THROW(s->moveToPage(pageClass<FragilePage>()), std::runtime_error);
    EXPECT_EQ(s->activePage(), menu);
    FragilePage::failing = false;
    s->endRequest();
}

TEST_F(SessionFixture, AfterAPageFailedToDrawTheSessionShowsWhereTheUserCameFrom) {
    app->setMenuPage<MenuPage>();
    auto s = app->createSession("k", {});
    SessionScope scope(s.get());
    s->setLoggedIn(true);
    // The page it came from, anew; the same page as it is, when that is the one that failed.
    s->moveToPage(pageClass<FragilePage>());
    s->pageShown();
    s->moveToPage(pageClass<OtherPage>());
    s->leaveFailedPage();
    EXPECT_TRUE(s->activePage()->pageClass() == pageClass<FragilePage>());
    s->pageShown();
    Page* same = s->activePage();
    s->leaveFailedPage();
    EXPECT_EQ(s->activePage(), same);
    // Failing again there: the menu page.
    s->leaveFailedPage();
    EXPECT_TRUE(s->activePage()->pageClass() == pageClass<MenuPage>());
    s->pageShown();
    // The page it came from cannot be made again: the menu page; the menu page failing: the main form.
    s->moveToPage(pageClass<FragilePage>());
    s->pageShown();
    s->moveToPage(pageClass<OtherPage>());
    FragilePage::failing = true;
    s->leaveFailedPage();
    EXPECT_TRUE(s->activePage()->pageClass() == pageClass<MenuPage>());
    s->leaveFailedPage();
    EXPECT_TRUE(s->activePage()->pageClass() == pageClass<LoginPage>());
    FragilePage::failing = false;
    s->endRequest();
}

TEST_F(SessionFixture, LoginGuardLetsOnlyTheLoginPageThrough) {
    auto s = app->createSession("k", {});
    EXPECT_TRUE(app->loginAllows(*s, pageClass<LoginPage>()));
    EXPECT_FALSE(app->loginAllows(*s, pageClass<MenuPage>()));
    s->setLoggedIn(true);
    EXPECT_TRUE(app->loginAllows(*s, pageClass<MenuPage>()));
    app->setLoginCheck([](Session&) { return false; });
    EXPECT_FALSE(app->loginAllows(*s, pageClass<MenuPage>()));
}

TEST_F(SessionFixture, DownloadsOnlyFromCacheFoldersAndOnce) {
    auto s = app->createSession("k", {});
    auto file = s->cacheDir() / "Quote 1.pdf";
    std::ofstream(file) << "%PDF";
    std::string url = s->offerDownload(file);
    std::string token = url.substr(url.rfind('/') + 1);
    auto d = s->takeDownload(token);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "Quote 1.pdf");
    EXPECT_EQ(d->contentType, "application/pdf");
    EXPECT_FALSE(s->takeDownload(token));

    std::ofstream(dir / "outside.txt") << "x";
    EXPECT_THROW(s->offerDownload(dir / "outside.txt"), std::invalid_argument);
    EXPECT_THROW(s->offerDownload(s->cacheDir() / ".." / "outside.txt"), std::invalid_argument);
    EXPECT_THROW(s->offerDownload(s->cacheDir() / "missing.pdf"), std::invalid_argument);
}

TEST_F(SessionFixture, ViewsServeTheirPageOnlyWhileItIsActive) {
    auto s = app->createSession("k", {});
    s->moveToPage(pageClass<MenuPage>());
    auto file = s->cacheDir() / "invoice.pdf";
    std::ofstream(file) << "%PDF";
    const std::string pageToken = s->activePage()->token();
    std::string url = s->offerView(file, pageToken);
    ASSERT_NE(url.find("/view/"), std::string::npos);
    std::string token = url.substr(url.rfind('/') + 1);
    for (int i = 0; i < 2; ++i) {  // not used up by being served
        auto v = s->findView(token);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->contentType, "application/pdf");
    }
    EXPECT_FALSE(s->findView("forged"));
    EXPECT_FALSE(s->takeDownload(token));  // a view is no download
    EXPECT_THROW(s->offerView(dir / ".." / "etc-passwd", pageToken), std::invalid_argument);

    s->moveToPage(pageClass<LoginPage>());
    EXPECT_FALSE(s->findView(token));
}

TEST_F(SessionFixture, RequestsOfOwnUsersGoAheadOfAllOthersInTurnsOfTheirOwn) {
    AppSettings st;
    st.cacheRoot = dir / "ahead";
    st.deviceCookieKey = "device-key";
    st.loginNameControl = "edtuser";
    Application own(st);
    own.setMainForm<LoginPage>();
    own.setLoginPage<LoginPage>();
    const auto s = own.createSession("browser-key", {});
    const std::string device = DeviceCookie("device-key").issue("sales1", "d1", system_clock::now() + hours(1));
    const std::string session = "/_s/" + s->id() + "/";
    const std::string login = "/_s/lp.token/event";
    const std::string sales1 = "v.edtuser=sales1&v.edtpassword=x";
    const struct { const char* why; std::string method, path, cookie, body, turn; } cases[] = {
        {"its session with its browser key", "POST", session + "event", "websession_browser=browser-key", "", "s." + s->id()},
        {"its session with a query", "GET", "/_s/" + s->id() + "?x=1", "websession_browser=browser-key", "", "s." + s->id()},
        {"its session with another browser key", "GET", session, "websession_browser=browser-kez", "", ""},
        {"its session without a browser key", "GET", session, "", "", ""},
        {"a session that does not exist", "GET", "/_s/" + std::string(40, 'a') + "/", "websession_browser=browser-key", "", ""},
        {"a login of the device cookie's name", "POST", login, "websession_device=" + device, sales1, "d.d1"},
        {"the name in other capitals", "POST", login, "websession_device=" + device, "v.edtuser=SALES1", "d.d1"},
        {"a login of another name", "POST", login, "websession_device=" + device, "v.edtuser=admin", ""},
        {"a login without a name", "POST", login, "websession_device=" + device, "v.edtpassword=x", ""},
        {"a login whose body does not parse", "POST", login, "websession_device=" + device, "v.edtuser=%zz", ""},
        {"the login page's address read", "GET", login + "?v.edtuser=sales1", "websession_device=" + device, "", ""},
        {"the start page with a device cookie", "GET", "/", "websession_device=" + device, "", ""},
        {"a device cookie cut short", "POST", login, "websession_device=" + device.substr(0, device.size() - 1), sales1, ""},
        {"another server's device cookie", "POST", login,
         "websession_device=" + DeviceCookie("other-key").issue("sales1", "d1", system_clock::now() + hours(1)), sales1, ""},
        {"nothing", "GET", "/", "", "", ""},
    };
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    const auto request = [&](const std::string& method, const std::string& path, const std::string& cookie,
                             const std::string& body) {
        auto r = std::make_unique<BufferedRequest>(
            method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                "\r\n",
            Poco::Net::SocketAddress("127.0.0.1", 5000), Poco::Net::SocketAddress("127.0.0.1", 80), *params);
        r->setBody(body);
        return r;
    };
    for (const auto& c : cases) EXPECT_EQ(own.aheadTurn(*request(c.method, c.path, c.cookie, c.body)), c.turn) << c.why;
    // A device cookie whose device the login throttle no longer trusts (retired: a login replaced it)
    // goes with the others.
    auto replaced = own.loginThrottle().begin({"crm.fdb", "sales1", "pw", "127.0.0.1", "d1", {}});
    ASSERT_TRUE(replaced.admitted());
    replaced.succeeded();
    EXPECT_EQ(own.aheadTurn(*request("POST", login, "websession_device=" + device, sales1)), "");
}

// The retired device ids cannot be read at start (a folder in place of their file): any cookie
// issued before the start may be a retired one, so none of them is believed; one issued since is.
TEST_F(SessionFixture, AnUnreadableFileOfRetiredDevicesTrustsNoCookieIssuedBefore) {
    AppSettings st;
    st.cacheRoot = dir / "unreadable";
    st.deviceCookieKey = "device-key";
    st.loginNameControl = "edtuser";
    st.loginThrottle.retiredDevicesFile = dir / "retired-folder";
    std::filesystem::create_directories(st.loginThrottle.retiredDevicesFile);
    Application own(st);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    const auto turn = [&](system_clock::time_point issued) {
        const std::string cookie = DeviceCookie("device-key").issue("sales1", "d1", issued + st.deviceCookieAge);
        BufferedRequest r("POST /_s/lp.token/event HTTP/1.1\r\nHost: x\r\nCookie: websession_device=" + cookie + "\r\n\r\n",
                          Poco::Net::SocketAddress("127.0.0.1", 5000), Poco::Net::SocketAddress("127.0.0.1", 80), *params);
        r.setBody("v.edtuser=sales1");
        return own.aheadTurn(r);
    };
    EXPECT_EQ(turn(system_clock::now() - hours(1)), "");
    EXPECT_EQ(turn(system_clock::now() + seconds(2)), "d.d1");
}

TEST(SessionPath, TheIdAndRouteOfAPathOrAUriReadOneWay) {
    const struct {
        const char* path;
        bool session;
        const char* id;
        const char* route;
    } cases[] = {
        {"/_s/abc/event", true, "abc", "event"},
        {"/_s/abc/data?t=1&c=grid", true, "abc", "data"},
        {"/_s/abc?x=/y", true, "abc", ""},
        {"/_s/abc", true, "abc", ""},
        {"/_s/abc/", true, "abc", ""},
        {"/_s/lp.token/event", true, "lp.token", "event"},
        {"/_s/", true, "", ""},
        {"/_s", false, "", ""},
        {"/css/web.css", false, "", ""},
        {"/x/_s/abc/", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto at = web::sessionPath(c.path);
        ASSERT_EQ(at.has_value(), c.session) << c.path;
        if (!at) continue;
        EXPECT_EQ(at->id, c.id) << c.path;
        EXPECT_EQ(at->route, c.route) << c.path;
    }
}
