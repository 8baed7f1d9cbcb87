// Test pages for the browser tests of the web layer. Prints "LISTENING <port>" once it serves.
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/web/application.h"
#include "platform/web/choice.h"
#include "platform/web/click_grid.h"
#include "platform/web/containers.h"
#include "platform/web/controls.h"
#include "platform/web/files.h"
#include "platform/web/http_server.h"
#include "platform/web/page.h"

namespace {

struct TestSession : web::SessionData {
    std::string user;
    std::string customerNo;
};

TestSession& UserSession() { return web::currentSession().data<TestSession>(); }

class MenuPage;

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
    web::Button btninfo{this, "btninfo", "Info", [this] { MoveToPage<InfoPage>(); }, web::Button::Mode::Async};
    web::Button btnlogout{this, "btnlogout", "Logout", [this] {
                              session().setLoggedIn(false);
                              MoveToPage<LoginPage>();
                          }};
    web::Button btnexit{this, "btnexit", "Exit", [this] { session().terminate("/?bye"); }};

    void onRender() override { lbluser.setText(UserSession().user); }

    web::Html unknownTag(const std::string& tag) override {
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
