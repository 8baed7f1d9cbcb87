// Prints ratios measured in one run for a data grid bound to a query over 100,000 customers of
// the accounting stand-in (SQLite over ODBC):
//  - the first page of 50 rows served through the layer (page token, data route, grid, query for
//    the rows, JSON answer over HTTP), against the bare statement for the same 50 rows plus
//    writing the same JSON; goal within 1.5 times. Twice: as a grid that scrolls asks (no count)
//    and as a pager asks (the rows counted too, on both sides);
//  - the memory of a session that shows such a grid and fetched its first page, beyond an idle
//    session; goal under 100 KB.
// Usage: grid_bench [rounds]
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/StreamCopier.h>

#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/pages/application.h"
#include "platform/web/http/buffered_exchange.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/http/http_server.h"
#include "platform/web/pages/page.h"
#include "platform/web/http/request_handler.h"
#include "platform/web/http/static_files.h"
#include "support/testenv.h"

namespace {

constexpr const char* kRowsSql =
    "SELECT CustomerCode, CustomerDesc, PostAddress01 FROM CustomerMaster ORDER BY CustomerCode LIMIT :N OFFSET :O";

data::OdbcConnection* accounting = nullptr;

// The grid's queries are the page's own, so each session prepares and describes their
// statements once; every request binds the window's values and runs them again.
class GridPage : public web::TemplatePage {
public:
    explicit GridPage(web::PageContext& ctx) : TemplatePage(ctx, "grid.html") {
        grid.setPaging(web::DataGrid::Paging::Scroll, {50});
        grid.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) {
            if (r.wantTotal) {  // a pager shows the count; a grid that scrolls does not ask for it
                count.close();
                count.open();
                a.total = static_cast<std::size_t>(count["N"].asInt64());
                count.close();
            }
            rows.close();
            rows.param("N", static_cast<std::int64_t>(r.limit)).param("O", static_cast<std::int64_t>(r.offset)).open();
            const data::Field code = rows["CustomerCode"], desc = rows["CustomerDesc"], address = rows["PostAddress01"];
            for (; !rows.eof(); rows.next()) {
                const std::string key = code.asString();
                a.add(key).cell("CustomerCode", key).cell("CustomerDesc", desc.asString())
                    .cell("PostAddress01", address.asString());
            }
            rows.close();
        });
    }
    web::DataGrid grid{this, "grdcustomers", {{.field = "CustomerCode", .title = "Code"},
                                              {.field = "CustomerDesc", .title = "Name", .filterable = true},
                                              {.field = "PostAddress01", .title = "PostAddress01"}}};
    data::Query count{*accounting, "SELECT COUNT(*) AS N FROM CustomerMaster"};
    data::Query rows{*accounting, kRowsSql};
};

struct Client {
    Poco::Net::HTTPClientSession http;
    std::string cookie, base, token;
    explicit Client(int port) : http("127.0.0.1", static_cast<Poco::UInt16>(port)) { http.setKeepAlive(true); }
    std::string send(const std::string& method, const std::string& path, const std::string& body = {},
                     std::string* location = nullptr) {
        Poco::Net::HTTPRequest req(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
        req.setKeepAlive(true);
        if (!cookie.empty()) req.set("Cookie", cookie);
        if (method == "POST") {
            req.setContentType("application/json");
            req.setContentLength(static_cast<std::streamsize>(body.size()));
        }
        http.sendRequest(req) << body;
        Poco::Net::HTTPResponse resp;
        std::string out;
        Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
        if (location) *location = resp.get("Location", "");
        if (resp.has("Set-Cookie")) cookie = resp.get("Set-Cookie").substr(0, resp.get("Set-Cookie").find(';'));
        return out;
    }
    // A new session whose page is the grid page, drawn once (its token read from the page).
    void openGrid(web::Application& app) {
        cookie.clear();
        send("GET", "/", {}, &base);
        {
            auto s = app.findSession(base.substr(4, 40));
            std::lock_guard lock(s->requestMutex());
            web::SessionScope scope(s.get());
            s->moveToPage(web::pageClass<GridPage>());
            s->endRequest();
        }
        std::smatch m;
        std::string page = send("GET", base);
        if (!std::regex_search(page, m, std::regex("\"token\":\"([^\"]+)\""))) throw std::runtime_error("no page token");
        token = m[1];
    }
    // As the browser asks: a grid that scrolls wants no count, a pager does.
    std::string firstPage(bool counted = false) {
        return send("POST", base + "data?t=" + token + "&c=grdcustomers",
                    counted ? R"({"offset":0,"limit":50})" : R"({"offset":0,"limit":50,"total":false})");
    }
};

// The same data request handed straight to the layer's request handler, as the server's worker
// hands it the request the front end read: no socket, no threads, the same route and answer.
struct InProcess {
    web::Application& app;
    web::StaticFiles files;
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    Poco::Net::SocketAddress client{"127.0.0.1", 40000}, server{"127.0.0.1", 8080};
    std::string path, head;
    InProcess(web::Application& a, const std::filesystem::path& root, const Client& c)
        : app(a), files(root), path(c.base + "data?t=" + c.token + "&c=grdcustomers") {
        head = "Host: 127.0.0.1\r\nCookie: " + c.cookie + "\r\nContent-Type: application/json\r\n";
    }
    std::string firstPage(bool counted) {
        const std::string body = counted ? R"({"offset":0,"limit":50})" : R"({"offset":0,"limit":50,"total":false})";
        web::BufferedRequest request("POST " + path + " HTTP/1.1\r\n" + head + "Content-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n",
                                     client, server, *params);
        request.setBody(body);
        web::BufferedResponse response;
        request.setResponse(response);
        response.setKeepAlive(true);
        web::RequestHandler(app, files).handleRequest(request, response);
        return response.finish(false);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

volatile std::size_t sink;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const auto tmp = std::filesystem::temp_directory_path() / ("grid-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp / "templates");
    std::ofstream(tmp / "templates" / "grid.html")
        << "<!DOCTYPE html><html><head><title>Customers</title></head><body>{%grdcustomers%}</body></html>";
    const std::string db = (tmp / "accounting.db").string();
    try {
        testenv::run("sqlite3 " + testenv::shellQuote(db) + " < " +
                     testenv::shellQuote(std::string(CRM_SOURCE_DIR) + "/db/accounting/schema.sql"));
        testenv::run("sqlite3 " + testenv::shellQuote(db) +
                     " \"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                     " INSERT INTO CustomerMaster (CustomerCode, CustomerDesc, PostAddress01)"
                     " SELECT printf('C%05d', i), 'Customer name ' || i, i || ' Main Road' FROM n;"
                     " CREATE UNIQUE INDEX IF NOT EXISTS BENCH_CUSTCODE ON CustomerMaster (CustomerCode);\"");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "grid_bench: %s\n", e.what());
        return 1;
    }
    const std::string cs = "DRIVER={SQLite3};Database=" + db;
    data::OdbcConnection conn(data::OdbcConnection::Settings{cs});
    accounting = &conn;

    web::AppSettings st;
    st.wwwroot = tmp;
    st.templateDir = tmp / "templates";
    st.cacheRoot = tmp / "cache";
    st.maxNewSessionsPerAddress = 1000;  // every session here comes from one address and never logs in
    web::Application app(st);
    app.setMainForm<GridPage>();
    web::ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    web::HttpServer server(app, cfg);
    server.start();

    // The bare statement for the same rows, and the same JSON written.
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    auto bare = [&](bool counted) {
        SQLHSTMT h;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        SQLBIGINT total = 0;
        if (counted) {
            SQLExecDirect(h, (SQLCHAR*)"SELECT COUNT(*) FROM CustomerMaster", SQL_NTS);
            SQLFetch(h);
            SQLLEN ind = 0;
            SQLGetData(h, 1, SQL_C_SBIGINT, &total, sizeof total, &ind);
            SQLCloseCursor(h);
        }
        SQLExecDirect(h, (SQLCHAR*)"SELECT CustomerCode, CustomerDesc, PostAddress01 FROM CustomerMaster ORDER BY CustomerCode LIMIT 50 OFFSET 0",
                      SQL_NTS);
        nlohmann::json rows = nlohmann::json::array();
        char buf[3][256];
        while (SQL_SUCCEEDED(SQLFetch(h))) {
            std::string v[3];
            for (int c = 0; c < 3; ++c) {
                SQLLEN ind = 0;
                SQLGetData(h, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buf[c], sizeof buf[c], &ind);
                if (ind > 0) v[c].assign(buf[c], static_cast<std::size_t>(ind));
            }
            rows.push_back({{"key", v[0]}, {"cells", {{"CustomerCode", v[0]}, {"CustomerDesc", v[1]}, {"PostAddress01", v[2]}}}});
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        nlohmann::json answer = {{"offset", 0}};
        if (counted) answer["total"] = total;
        answer["rows"] = std::move(rows);
        sink = answer.dump().size();
    };

    Client client(server.port());
    client.openGrid(app);
    for (bool counted : {false, true}) {
        std::string first = client.firstPage(counted);
        auto answer = nlohmann::json::parse(first);
        if (answer["rows"].size() != 50 || answer.contains("total") != counted ||
            (counted && answer["total"] != 100000)) {
            std::fprintf(stderr, "grid_bench: unexpected answer %s\n", first.substr(0, 200).c_str());
            return 1;
        }
    }
    const int per = 50;
    std::printf("grid benchmark (median of %d rounds of %d, one keep-alive connection)\n", rounds, per);
    // Wall-clock time, and the process's processor time (server, client and kernel together):
    // on a machine busy with other work the wall clock of the layer, which hands each request
    // from thread to thread, mostly measures how soon those threads are woken.
    const auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    };
    // Warmed up both ways first: the process's first few hundred requests still grow its heap
    // and fault its pages in, which would count against whichever way was measured first.
    for (int i = 0; i < 300; ++i)
        for (bool counted : {false, true}) client.firstPage(counted), bare(counted);
    for (bool counted : {false, true}) {
        std::vector<double> tLayer, tBare, cLayer, cBare;
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 2; ++k) {
                const auto t0 = std::chrono::steady_clock::now();
                const double c0 = cpuNow();
                for (int i = 0; i < per; ++i) k == 0 ? (void)client.firstPage(counted) : bare(counted);
                const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
                (k == 0 ? tLayer : tBare).push_back(us / per);
                (k == 0 ? cLayer : cBare).push_back((cpuNow() - c0) / per);
            }
        }
        std::printf("  first page of 50 of 100,000 customers, %s, against the bare statement%s + JSON (goal <= 1.5):\n"
                    "    wall clock: layer %.1f us, bare %.1f us, ratio %.2f\n"
                    "    processor:  layer %.1f us, bare %.1f us, ratio %.2f\n",
                    counted ? "with a pager (all rows counted)" : "scrolling (no count)",
                    counted ? "s (count and rows)" : "", median(tLayer), median(tBare), median(tLayer) / median(tBare),
                    median(cLayer), median(cBare), median(cLayer) / median(cBare));
    }
    // The same at the route handler, without the socket: what one loopback round trip (two
    // threads woken, the bytes copied through the kernel both ways) adds is left out.
    {
        InProcess direct(app, tmp, client);
        for (bool counted : {false, true}) {
            const std::string answer = direct.firstPage(counted);
            if (answer.find("\"CustomerCode\":\"C00050\"") == std::string::npos) {
                std::fprintf(stderr, "grid_bench: unexpected answer at the handler %s\n", answer.substr(0, 300).c_str());
                return 1;
            }
        }
        for (int i = 0; i < 300; ++i)
            for (bool counted : {false, true}) direct.firstPage(counted), bare(counted);
        for (bool counted : {false, true}) {
            std::vector<double> tLayer, tBare;
            for (int r = 0; r < rounds; ++r)
                for (int k = 0; k < 2; ++k) {
                    const double c0 = cpuNow();
                    for (int i = 0; i < per; ++i) k == 0 ? (void)direct.firstPage(counted) : bare(counted);
                    (k == 0 ? tLayer : tBare).push_back((cpuNow() - c0) / per);
                }
            std::printf("  at the route handler, without the socket, %s (processor time):\n"
                        "    layer %.1f us, bare %.1f us, ratio %.2f\n",
                        counted ? "with a pager" : "scrolling", median(tLayer), median(tBare), median(tLayer) / median(tBare));
        }
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0) std::printf("  load average while measuring: %.1f (%ld processors)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));

    // Memory: idle sessions against sessions that show the grid and fetched its first page.
    constexpr int kSessions = 300;
    auto heap = [] { return static_cast<double>(mallinfo2().uordblks); };
    double h0 = heap();
    {
        Client c(server.port());
        for (int i = 0; i < kSessions; ++i) {
            c.cookie.clear();
            c.send("GET", "/");
        }
    }
    double idle = (heap() - h0) / kSessions;
    double h1 = heap();
    {
        Client c(server.port());
        for (int i = 0; i < kSessions; ++i) {
            c.openGrid(app);
            c.firstPage();
        }
    }
    double withGrid = (heap() - h1) / kSessions;
    std::printf("  session with a grid over 100,000 rows: %.1f KB beyond an idle session (%.1f KB) (goal < 100 KB)\n",
                (withGrid - idle) / 1024.0, idle / 1024.0);

    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    server.stop();
    app.endAllSessions();
    std::filesystem::remove_all(tmp);
    return 0;
}
