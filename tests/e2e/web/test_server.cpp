// Test pages for the browser tests of the web layer. Prints "LISTENING <port>" once it serves.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <iostream>
#include <string>
#include <utility>

#include "platform/web/pages/application.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/controls/fetch_control.h"
#include "platform/web/controls/files.h"
#include "platform/web/http/http_server.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/record_form.h"
#include "unit/web/memory_source.h"
#include "grid_pages.h"
#include "e2e/web/widget_pages.h"

namespace {

struct TestSession : web::SessionData {
    std::string user;
    std::string customerNo;
    webtest::MemoryTable people;
    TestSession() { people.rows = {{{"NAME", "Ann"}}, {{"NAME", "Bob"}}}; }
};

TestSession& UserSession() { return web::currentSession().data<TestSession>(); }

class MenuPage;
class BrokenPage;
class WidgetPage;
class FormPage;
class DataPage;

// A header frame: its own template, its own event, a render callback.
class HeaderFrame : public web::Frame {
public:
    explicit HeaderFrame(web::Container* parent) : Frame(parent, "hdrframe", "frame.html") {}
    int renders = 0, clicks = 0;
    web::Label lblframe{this, "lblframe"};
    web::Button btnframe{this, "btnframe", "Frame button",
                         [this] { lblframe.setText("clicked " + std::to_string(++clicks)); },
                         web::Button::Mode::Async};
    void onFrameRender() override {
        if (clicks == 0) lblframe.setText("rendered " + std::to_string(++renders));
    }
    web::Html unknownTag(const std::string& tag) override {
        return tag == "WHO" ? web::Html(web::sessionData<TestSession>().user) : web::Html();
    }
};

class LoginPage : public web::TemplatePage {
public:
    explicit LoginPage(web::PageContext& ctx) : TemplatePage(ctx, "login.html") { setTitle("Test login"); }
    web::Edit edtuser{this, "edtuser"};
    web::Label lblinfo{this, "lblinfo"};
    web::Button btnlogin{this, "btnlogin", "Login", [this] { login(); }, web::Button::Mode::Async};
    web::Button btnloginsubmit{this, "btnloginsubmit", "Login (submit)", [this] { login(); }};

    void onRender() override { session().setLoggedIn(false); }
    web::Html unknownTag(const std::string& tag) override {
        if (tag == "BRANDING") return web::Html("Test & Co");
        return {};
    }
    void login() {
        if (edtuser.text().empty()) {
            showMessage(web::raw(" ** Failed to log in ** <br><br>") + web::Html("No <user> given"));
            return;
        }
        UserSession().user = edtuser.text();
        session().setLoggedIn(true);
        session().notifyNext("Logged in as " + edtuser.text(), web::MessageKind::Success);
        MoveToPage<MenuPage>();
    }
};

class InfoPage : public web::Page {
public:
    explicit InfoPage(web::PageContext& ctx) : Page(ctx) { setTitle("Customer information"); }
    web::Label lblcustomer{this, "lblcustomer"};
    web::Button btnback{this, "btnback", "Back", [this] { MoveToPage<MenuPage>(); }};
    void onRender() override { lblcustomer.setText("Customer: " + UserSession().customerNo); }
};

// A page that cannot be drawn (as when its database is gone), and one that fails once the user
// asks for it on its own page.
class BrokenPage : public web::Page {
public:
    explicit BrokenPage(web::PageContext& ctx) : Page(ctx) { setTitle("Broken"); }
    web::Html renderBody() override { throw std::runtime_error("the list could not be read"); }
};

class MenuPage : public web::TemplatePage {
public:
    explicit MenuPage(web::PageContext& ctx) : TemplatePage(ctx, "menu.html") {}

    int submits = 0, events = 0;
    std::string FSearchName;
    web::Label lbluser{this, "lbluser"};
    web::Label lblsubmits{this, "lblsubmits", "0"};
    web::Button btnsubmit{this, "btnsubmit", "Submit", [this] { lblsubmits.setText(std::to_string(++submits)); }};
    web::Label lblasync{this, "lblasync", "0"};
    web::Edit edtecho{this, "edtecho"};
    web::LockIndicator lock{this, "lock", "Please wait..."};
    web::Button btnasync{this, "btnasync", "Async",
                         [this] {
                             lblasync.setText(std::to_string(++events) + ":" + edtecho.text());
                             edtecho.setText(edtecho.text() + "!");
                         },
                         web::Button::Mode::Async};
    web::Edit edtcustomer{this, "edtcustomer"};
    web::Button btnsearch{this, "btnsearch", "Search", [this] { FSearchName = edtcustomer.text(); }};
    web::ClickGrid customerlist{this, "customerlist", [this](const std::string& code) {
                                    UserSession().customerNo = code;
                                    MoveToPage<InfoPage>();
                                }};
    web::Dialog dlgtest{this, "dlgtest", "Test dialog"};
    web::Label lbldialog{&dlgtest, "lbldialog", "Inside the dialog"};
    web::Button btnclose{&dlgtest, "btnclose", "Close", [this] { dlgtest.close(); }, web::Button::Mode::Async};
    web::Button btnopen{this, "btnopen", "Open dialog", [this] { dlgtest.open(); }, web::Button::Mode::Async};
    web::FileDownload dldoc{this, "dldoc"};
    web::Button btndownload{this, "btndownload", "Download",
                            [this] {
                                auto file = session().cacheDir() / "quote.pdf";
                                std::ofstream(file) << "%PDF-1.4 test";
                                dldoc.download(file, "Quote Müller 1.pdf");
                            },
                            web::Button::Mode::Async};
    web::Label lblupload{this, "lblupload"};
    web::FileUpload upfile{this, "upfile", 1024, [this](const web::UploadedFile& f) {
                               std::ifstream in(f.path);
                               std::string content((std::istreambuf_iterator<char>(in)), {});
                               lblupload.setText(f.clientName + " " + std::to_string(f.size) + " " + content);
                           }};
    web::Button btnwidgets{this, "btnwidgets", "Widgets", [this] { MoveToPage<WidgetPage>(); }};
    web::Button btnform{this, "btnform", "Form", [this] { MoveToPage<FormPage>(); }};
    web::Button btndata{this, "btndata", "Data list", [this] { MoveToPage<DataPage>(); }};
    web::Button btngrids{this, "btngrids", "Grids", [this] { moveToPage(gridtest::gridPage()); }};
    web::Button btncontrols{this, "btncontrols", "Controls", [this] { moveToPage(webtest::controlsDemoPage()); }};
    web::Button btninfo{this, "btninfo", "Info", [this] { MoveToPage<InfoPage>(); }, web::Button::Mode::Async};
    web::Button btnbroken{this, "btnbroken", "Broken", [this] { MoveToPage<BrokenPage>(); }};
    web::Button btnfail{this, "btnfail", "Fail here", [this] { failNextRender = true; }};
    bool failNextRender = false;
    web::Button btnlogout{this, "btnlogout", "Logout", [this] {
                              session().setLoggedIn(false);
                              MoveToPage<LoginPage>();
                          }};
    web::Button btnexit{this, "btnexit", "Exit", [this] { session().terminate("/?bye"); }};

    void onRender() override { lbluser.setText(UserSession().user); }

    web::Html unknownTag(const std::string& tag) override {
        if (tag == "CUSTOMERLIST" && std::exchange(failNextRender, false)) throw std::runtime_error("search failed");
        if (tag == "CUSTOMERLIST") {
            std::string text = std::exchange(FSearchName, {});
            if (text.empty()) return {};
            web::ListView list{customerlist, "Filter customer...", "Located customers "};
            for (const char* code : {"C_001", "C002", "O'Neil"}) {
                if (std::string(code).find(text) == std::string::npos && text != "*") continue;
                list.entry(code).heading(std::string("Customer ") + code + "...").line("Phone: ", "555-<1>");
            }
            return list.html();
        }
        return {};
    }
};

class WidgetPage : public web::TemplatePage {
public:
    explicit WidgetPage(web::PageContext& ctx) : TemplatePage(ctx, "widgets.html") {}
    using Async = web::Button;
    static constexpr auto async = web::Button::Mode::Async;
    web::Layout crmlayout{this, "crmlayout", "CRMLAYOUT_STATECOOKIE"};
    web::LayoutPanel pnltop{&crmlayout, "pnltop", web::LayoutPanel::Position::Top, 82};
    HeaderFrame header{&pnltop};
    web::LayoutPanel pnldesktop{&crmlayout, "pnldesktop", web::LayoutPanel::Position::Center};
    web::Tabs tabs{&pnldesktop, "tabs"};
    web::TabPage tabone{&tabs, "tabone", "One"};
    web::Label lbltabone{&tabone, "lbltabone", "first tab"};
    web::TabPage tabtwo{&tabs, "tabtwo", "Two"};
    web::Label lbltabtwo{&tabtwo, "lbltabtwo", "second tab"};
    web::Label lblwhich{&pnldesktop, "lblwhich"};
    web::DatePicker dtpick{&pnldesktop, "dtpick"};
    web::Label lbldate{&pnldesktop, "lbldate"};
    web::TimePicker tmpick{&pnldesktop, "tmpick"};
    web::Edit edtenter{&pnldesktop, "edtenter"};
    web::Label lblenter{&pnldesktop, "lblenter"};
    web::ComboBox cbo{&pnldesktop, "cbo"};
    web::Label lblcombo{&pnldesktop, "lblcombo"};
    web::CheckBox chk{&pnldesktop, "chk", "Tick me"};
    web::Label lblchk{&pnldesktop, "lblchk"};
    web::Timer tmr{&pnldesktop, "tmr", 200};
    web::Label lbltimer{&pnldesktop, "lbltimer", "0"};
    web::Button btnstart{&pnldesktop, "btnstart", "Start timer", [this] { tmr.start(); }, async};
    web::HtmlList lst{&pnldesktop, "lst"};
    web::Button btnalert{&pnldesktop, "btnalert", "Alert", [this] { alert("Hello <you>"); }, async};
    web::DBEdit dbname{&pnldesktop, "dbname", web::sessionData<TestSession>().people, "NAME"};
    web::Button btnnext{&pnldesktop, "btnnext", "Next row", [this] { moveRow(1); }, async};
    web::Button btnprev{&pnldesktop, "btnprev", "Previous row", [this] { moveRow(0); }, async};
    web::Button btnhide{&pnldesktop, "btnhide", "Hide", [this] { lblchk.setVisible(!lblchk.visible()); }, async};
    web::LayoutPanel pnlbottom{&crmlayout, "pnlbottom", web::LayoutPanel::Position::Bottom, 50};
    web::Label lblfooter{&pnlbottom, "lblfooter", "footer"};
    int ticks = 0;

    void onCreate() override {
        tabs.onChange([this] { lblwhich.setText("tab " + std::to_string(tabs.active())); });
        dtpick.onSelect([this] {
            auto d = dtpick.date();
            lbldate.setText(d ? "picked " + web::formatDate(*d) + " " + tmpick.text() : "none");
        });
        edtenter.onEnter([this] { lblenter.setText("enter:" + edtenter.text()); });
        cbo.add("A", "x");
        cbo.add("B", "y");
        cbo.add("C", "z");
        cbo.setNoSelectionText("-- No Selection --");
        cbo.onChange([this] { lblcombo.setText("value " + cbo.selectedValue()); });
        chk.onChange([this] { lblchk.setText(chk.checked() ? "ticked" : "not ticked"); });
        tmr.onTimer([this] {
            lbltimer.setText(std::to_string(++ticks));
            if (ticks == 3) tmr.stop();
        });
        lst.setItems({"<b>one</b>", "two"});
    }
    void moveRow(std::size_t row) {
        auto& t = web::sessionData<TestSession>().people;
        t.moveTo(row);
    }
};

// One stored row of text fields with an edit buffer.
struct MemoryRecord : web::RecordSource {
    std::map<std::string, std::string> stored{{"SUBJECT", "Call"}}, buffer;
    bool editing = false;
    std::string fieldText(std::string_view f) const override {
        const auto& row = editing ? buffer : stored;
        auto it = row.find(std::string(f));
        return it == row.end() ? std::string() : it->second;
    }
    void setFieldText(std::string_view f, const std::string& text) override { buffer[std::string(f)] = text; }
    void ensureEdit() override {
        if (!editing) buffer = stored;
        editing = true;
    }
    std::uint64_t rowVersion() const override { return 1; }
    void post() override {
        stored = buffer;
        editing = false;
    }
    void cancel() override { editing = false; }
};

// A record form and a question that continues on the answer.
class FormPage : public web::Page {
public:
    explicit FormPage(web::PageContext& ctx) : Page(ctx), form(record) {
        setTitle("Form");
        form.field("SUBJECT", web::RecordForm::required("Enter a subject."))
            .check(web::RecordForm::maxLength(10, "At most 10 characters."));
    }
    MemoryRecord record;
    web::RecordForm form;
    int lines = 3;
    web::Label lbllines{this, "lbllines", "3 lines"};
    web::Button btndelete{this, "btndelete", "Delete line",
                          [this] {
                              confirm("Delete this line?", [this] { lbllines.setText(std::to_string(--lines) + " lines"); });
                          },
                          web::Button::Mode::Async};
    web::DBEdit edtsubject{this, "edtsubject", form, "SUBJECT"};
    web::Label lblsaved{this, "lblsaved"};
    web::Button btnsave{this, "btnsave", "Save",
                        [this] {
                            if (form.post()) lblsaved.setText("saved " + record.stored["SUBJECT"]);
                        },
                        web::Button::Mode::Async};
};

// Three hundred generated people, paged, sorted and filtered by the server; the browser half is
// the script of data.html.
class PeopleList : public web::FetchControl {
public:
    PeopleList(web::Container* parent, std::string name, std::function<void(const std::string&)> picked)
        : FetchControl(parent, std::move(name), {"NAME"}) {
        onRowEvent("click", [this, picked](const std::string& key) { picked(people_[std::stoul(key.substr(1)) - 1]); });
        for (int i = 1; i <= 300; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "Person %03d", i);
            people_.emplace_back(text);
        }
    }
    web::Html renderControl() override {
        return web::raw("<div" + attrs("peoplelist") +
                        "><input id=\"people-filter\" type=\"search\" placeholder=\"Filter people...\" autocomplete=\"off\">"
                        " <span id=\"people-total\"></span><ul id=\"people-rows\"></ul>"
                        "<button id=\"people-more\" type=\"button\">More</button></div>");
    }
    std::string fingerprint() override { return {}; }
    void fetch(const web::FetchRequest& r, web::FetchAnswer& a) override {
        std::vector<std::size_t> match;
        std::string text = r.filterText("NAME");
        for (std::size_t i = 0; i < people_.size(); ++i)
            if (people_[i].find(text) != std::string::npos) match.push_back(i);
        if (!r.sort.empty() && r.sort[0].descending) std::reverse(match.begin(), match.end());
        a.total = match.size();
        for (std::size_t k = r.offset; k < match.size() && k - r.offset < r.limit; ++k)
            a.add("P" + std::to_string(match[k] + 1)).cell("NAME", people_[match[k]]);
    }

private:
    std::vector<std::string> people_;
};

class DataPage : public web::TemplatePage {
public:
    explicit DataPage(web::PageContext& ctx) : TemplatePage(ctx, "data.html") {}
    web::Label lblpicked{this, "lblpicked"};
    PeopleList people{this, "people", [this](const std::string& name) { lblpicked.setText(name); }};
    web::Button btnmenu{this, "btnmenu", "Menu", [this] { MoveToPage<MenuPage>(); }};
};

}  // namespace

int main(int argc, char** argv) {
    std::string wwwroot, templates;
    int port = 0, timeout = 600;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") port = std::stoi(v);
        else if (k == "--wwwroot") wwwroot = v;
        else if (k == "--templates") templates = v;
        else if (k == "--timeout") timeout = std::stoi(v);
    }
    web::AppSettings settings;
    settings.wwwroot = wwwroot;
    settings.templateDir = templates;
    settings.sessionTimeout = std::chrono::seconds(timeout);
    settings.headExtras = web::raw("<link rel=\"icon\" type=\"image/x-icon\" href=\"/crmicon.ico\">");
    web::setStyleSheet("/lib/jquery-ui/themes/cupertino/jquery-ui.min.css");
    web::Application app(settings);
    app.setMainForm<LoginPage>();
    app.setLoginPage<LoginPage>();
    app.setMenuPage<MenuPage>();
    app.onSessionStart([](web::Session& s) { s.attach(std::make_unique<TestSession>()); });
    web::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = port;
    web::HttpServer server(app, config);
    server.start();
    std::cout << "LISTENING " << server.port() << std::endl;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
    return 0;
}
