// Program entry: the switches INSTALL, UNINSTALL and SILENT manage the systemd service; otherwise
// the server runs in the foreground (under systemd as a service, or in a terminal, where "GUI"
// adds a live line with the number of sessions) until SIGINT or SIGTERM.
#include "accountpages/crm_budget_report.h"
#include "accountpages/crm_rep_cust_info.h"
#include "accountpages/crm_reports.h"
#include "accountpages/desktop_customer_page.h"
#include "accountpages/customer_info_page.h"
#include "accountpages/customer_list_page.h"
#include "accountpages/customer_note_page.h"
#include "accountpages/customer_product_page.h"
#include "accountpages/inventory_info_page.h"
#include "accountpages/inventory_list_page.h"
#include "accountpages/prospect_edit_page.h"
#include "accountpages/prospect_info_page.h"
#include "accountpages/prospect_list_page.h"
#include "accountpages/prospect_new_page.h"
#include "accountpages/quick_create_page.h"
#include "accountpages/supplier_info_page.h"
#include "accountpages/supplier_list_page.h"
#include "activitypages/campaign_activity_page.h"
#include "activitypages/desktop_sales_opp_page.h"
#include "activitypages/desktop_task_page.h"
#include "activitypages/home_page.h"
#include "activitypages/task_document_page.h"
#include "activitypages/task_email_page.h"
#include "activitypages/task_edit_page.h"
#include "activitypages/task_list_page.h"
#include "activitypages/task_product_add_page.h"
#include "activitypages/task_product_del_page.h"
#include "activitypages/task_product_page.h"
#include "activitypages/crm_sales_opp.h"
#include "activitypages/crm_sales_opp_add_item.h"
#include "activitypages/crm_sales_opp_all.h"
#include "activitypages/crm_sales_opp_del.h"
#include "activitypages/crm_sales_opp_document.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "activitypages/crm_sales_opp_gl.h"
#include "activitypages/crm_sales_opp_remark.h"
#include "corepages/login_page.h"
#include "corepages/main_menu.h"
#include "platform/data/database_waits.h"
#include "platform/os/log_repeats.h"
#include "platform/os/log_text.h"
#include "platform/os/service.h"
#include "settings/cookie_key.h"
#include "platform/web/pages/application.h"
#include "platform/web/http/http_server.h"
#include "settings/server_controller.h"
#include "server/user_agent.h"
#include "settings/web_settings.h"
#include "library/display_formats.h"
#include "library/report_binding.h"
#include "records/user_session.h"

#include <Poco/AutoPtr.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/PatternFormatter.h>
#include <Poco/String.h>
#include <Poco/Util/IniFileConfiguration.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::set<std::string> switches(int argc, char** argv) {
    std::set<std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        while (!a.empty() && (a[0] == '-' || a[0] == '/')) a.erase(0, 1);
        out.insert(Poco::toUpper(a));
    }
    return out;
}

void setUpLogging() {
    Poco::AutoPtr<Poco::PatternFormatter> fmt(new Poco::PatternFormatter("%Y-%m-%d %H:%M:%S %s [%p] %t"));
    Poco::AutoPtr<Poco::FormattingChannel> ch(new Poco::FormattingChannel(fmt, new Poco::ConsoleChannel(std::cerr)));
    // User input reaches log lines: escaped and capped so that it cannot forge lines or fill the disk;
    // a line repeated under load is counted and summarized instead of written each time.
    Poco::AutoPtr<os::EscapingChannel> escaped(new os::EscapingChannel(ch));
    Poco::Logger::root().setChannel(new os::RepeatSummaryChannel(escaped));
    Poco::Logger::root().setLevel(Poco::Message::PRIO_INFORMATION);
}

// The TLS port of "port.ini" (section PORTS, key SSLPort); its "Port" key has no effect.
int sslPort(const std::string& folder) {
    const std::string file = folder + "port.ini";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return 0;
    try {
        Poco::AutoPtr<Poco::Util::IniFileConfiguration> ini(new Poco::Util::IniFileConfiguration(file));
        return ini->getInt("PORTS.SSLPort", 0);
    } catch (const Poco::Exception& e) {
        std::cerr << "port.ini: " << e.displayText() << "\n";
        return 0;
    }
}

int serve(bool gui) {
    auto& ctl = ServerController();
    const auto settings = WebSettings::current();

    web::AppSettings st;
    st.wwwroot = ctl.ContentPath;
    st.templateDir = ctl.WebExeFolder + "Templates";
    st.cacheRoot = ctl.WebAppDataFolder + "cache";
    st.sessionTimeout = std::chrono::minutes(ctl.SessionTimeout);
    st.trustedProxy = Poco::trim(settings->TrustedProxy);
    st.maxSessions = settings->MaxSessions;
    st.maxSessionsPerUser = settings->MaxSessionsPerUser;
    st.maxNewSessionsPerAddress = settings->MaxNewSessionsPerAddress;
    st.uploadQuotaBytes = std::uint64_t(settings->UploadQuotaMB) << 20;
    st.uploadQuotaPeriod = std::chrono::hours(settings->UploadQuotaHours);
    st.minFreeDiskBytes = std::uint64_t(settings->MinFreeDiskMB) << 20;
    st.idleHookAfter = std::chrono::seconds(settings->IdleConnectionSeconds);
    st.loginPageWithoutSession = true;   // a login page holds nothing on the server until it is posted
    st.loginNameControl = "edtuser";     // a post that a wait refuses is answered before it makes anything
    st.loginRefusalHeading = web::raw(kFailedLoginHeading);
    st.headExtras = web::raw(
        "<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"/crmicon.ico\">"
        "<link rel=\"icon\" type=\"image/png\" sizes=\"16x16\" href=\"/crmicon.ico\">"
        "<link rel=\"icon\" type=\"image/x-icon\" href=\"/crmicon.ico\">");
    std::error_code ec;
    std::filesystem::create_directories(st.cacheRoot, ec);

    // One date format on every page: the server's short date.
    web::setDateFormat(ShortDateFormat());
    try {
        EnsureCookieKey();
        st.deviceCookieKey = DeviceCookieKey();
        st.loginThrottle.retiredDevicesFile = ctl.WebInstallDataFolder + "retired-devices";
    } catch (const std::exception& e) {
        std::cerr << "The keys of the login cookies cannot be made: " << e.what() << "\n";
        return 1;
    }
    web::Application app(st);
    app.setMainForm<Tweblogin>();
    app.setLoginPage<Tweblogin>();
    app.setMenuPage<Ttolvmain>();  // where an error page's "Main menu" link leads
    // The pages that menus reach by name; a name not registered here shows "not available yet".
    app.pages().add<Tweblogin>();
    app.pages().add<Ttolvmain>();
    app.pages().add<TcrmCustomers>();
    app.pages().add<Tcrmcustomerinfo>();
    app.pages().add<Tcrmcustomerproduct>();
    app.pages().add<TcrmSupplier>();
    app.pages().add<TcrmSupplierInfo>();
    app.pages().add<TcrmProspects>();
    app.pages().add<Tcrmprospectinfo>();
    app.pages().add<Tcrmprospectnew>();
    app.pages().add<Tcrmprospectedit>();
    app.pages().add<Tcrminventory>();
    app.pages().add<Tcrminventoryinfo>();
    app.pages().add<Tcrmquickcreate>();
    app.pages().add<Tcrmcustomernote>();
    app.pages().add<TqorCustomer>();
    // The report pages.
    app.pages().add<Tcrmreports>();
    app.pages().add<Tcrmbudgetreport>();
    app.pages().add<Tcrmrepcustinfo>();
    // The task pages.
    app.pages().add<Tcrmtasks>();
    app.pages().add<Tcrmtaskmaint>();
    app.pages().add<Tcrmtaskdocument>();
    app.pages().add<Tcrmtaskproduct>();
    app.pages().add<Tcrmtaskproductadd>();
    app.pages().add<Tcrmtaskproductdel>();
    app.pages().add<Tcrmtaskemail>();
    // The sales opportunity pages.
    app.pages().add<Tcrmsalesopp>();
    app.pages().add<Tcrmsalesoppent>();
    app.pages().add<Tcrmsalesoppadditem>();
    app.pages().add<Tcrmsalesoppdel>();
    app.pages().add<Tcrmsalesoppremark>();
    app.pages().add<Tcrmsalesoppgl>();
    app.pages().add<Tcrmsalesoppall>();
    app.pages().add<Tcrmsalesoppdocument>();
    app.pages().add<Tcrmcmpactivity>();
    // The desktop pages.
    app.pages().add<Tqorhome>();
    app.pages().add<TqorTaskMaint>();
    app.pages().add<TqorSalesOpp>();
    app.setLoginCheck([](web::Session& s) { return s.hasData() && s.data<TIWUserSession>().Loggedin; });
    app.onSessionStart([](web::Session& s) {
        auto data = std::make_unique<TIWUserSession>();
        data->MobileUser = IsMobileUserAgent(s.userAgent());
        RegisterReportFunctions(data->qorReport);
        s.attach(std::move(data));
    });
    // An idle session's attachments go back to the databases; its next request connects anew.
    app.onSessionIdle([](web::Session& s) {
        if (s.hasData()) s.data<TIWUserSession>().releaseIdleConnections();
    });
    web::setStyleSheet(settings->WebTheme);

    web::ServerConfig cfg;
    cfg.port = settings->WebPortNo;
    cfg.httpsPort = sslPort(ctl.WebExeFolder);
    cfg.certFile = ctl.WebExeFolder + "cert.pem";
    cfg.keyFile = ctl.WebExeFolder + "key.pem";
    cfg.rootCertFile = ctl.WebExeFolder + "root.pem";
    cfg.maxConnections = settings->MaxConnections;
    cfg.maxConnectionsPerAddress = settings->MaxConnectionsPerAddress;
    data::DatabaseWaits::setBound(std::chrono::seconds(settings->DatabaseWaitSeconds));
    if (cfg.port < 1 || cfg.port > 65535) {
        std::cerr << "The HTTP port " << cfg.port << " (Web_PortNo of tolvane.ini) is outside 1..65535.\n";
        return 2;
    }

    // SIGINT and SIGTERM end the run; they are taken by sigwait below, not by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<web::HttpServer> server;
    try {
        server = std::make_unique<web::HttpServer>(app, cfg);
        server->start();
    } catch (const std::exception& e) {
        std::cerr << "The server could not start: " << e.what() << "\n";
        return 1;
    }
    app.startExpiry();
    std::cout << ctl.DisplayName << " serving http://127.0.0.1:" << server->port() << "/";
    if (server->httpsPort()) std::cout << " and https://127.0.0.1:" << server->httpsPort() << "/";
    std::cout << std::endl;

    std::atomic<bool> running{true};
    std::thread status;
    if (gui && ::isatty(STDOUT_FILENO)) {
        status = std::thread([&] {
            while (running) {
                std::cout << "\rSessions: " << app.sessionCount() << "   (Ctrl+C stops the server)" << std::flush;
                for (int i = 0; i < 10 && running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            std::cout << "\n";
        });
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    running = false;
    if (status.joinable()) status.join();
    std::cout << "Stopping..." << std::endl;
    server->stop();
    app.stopExpiry();
    app.endAllSessions();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setUpLogging();
    const auto sw = switches(argc, argv);
    auto& ctl = ServerController();
    ctl.IWServerControllerBaseConfig();
    ctl.IWServerControllerBaseCreate();
    const bool silent = sw.count("SILENT") > 0;

    if (sw.count("INSTALL") || sw.count("UNINSTALL")) {
        try {
            if (sw.count("INSTALL")) {
                os::ServiceUnit unit{ctl.AppName, ctl.Description,
                                     std::filesystem::read_symlink("/proc/self/exe").string(), ctl.WebExeFolder, ""};
                // The installation folder and the ODBC data sources the service must see.
                for (const char* name : {kHomeVariable, "ODBCINI", "ODBCSYSINI"})
                    if (const char* v = std::getenv(name); v && *v) unit.environment.push_back(std::string(name) + "=" + v);
                os::installService(unit);
                if (!silent) std::cout << "Service " << ctl.AppName << " installed and enabled.\n";
            } else {
                os::uninstallService(ctl.AppName);
                if (!silent) std::cout << "Service " << ctl.AppName << " removed.\n";
            }
            return 0;
        } catch (const std::exception& e) {
            if (!silent) std::cerr << e.what() << "\n";
            return 1;
        }
    }
    // Under systemd the process is the service; otherwise it runs in the terminal as "GUI" does.
    const bool gui = sw.count("GUI") > 0 || !os::startedByServiceManager();
    return serve(gui);
}
