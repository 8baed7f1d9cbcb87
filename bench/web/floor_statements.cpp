// The database floor of a page: the statements one answer of the page ran, run again and again on
// warm connections with their statements prepared once, as many connections at once as the page
// was loaded with. A set is every statement once, every row fetched and every field read (blobs
// included); the CRM statements of a set run in one read transaction.
//
// Usage: floor_statements <statements.json> <connections> <seconds>
//   the file: [{"db": "crm" | "accounting", "sql": "... :P1 ...", "params": [{"name": "P1",
//              "type": "int" | "text" | "date" | "time" | "timestamp" | "float" | "null", "value": "..."}]}]
//   FLOOR_FB_SERVER, FLOOR_FB_PORT, FLOOR_FB_DATABASE, FLOOR_FB_USER, FLOOR_FB_PASSWORD: the CRM database
//   FLOOR_ODBC: the accounting data source (a DSN or a connection string)
// Prints "FLOOR <sets per second> <sets> <rows per set> <statements per set>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

data::Value value(const nlohmann::json& p) {
    const std::string type = p.at("type"), text = p.value("value", "");
    if (type == "null") return data::Value();
    if (type == "int") return data::Value(static_cast<int64_t>(std::stoll(text)));
    if (type == "float") return data::Value(std::stod(text));
    if (type == "date") {
        data::Date d;
        if (!data::format::parseDate(text, d)) throw std::runtime_error("not a date: " + text);
        return data::Value(d);
    }
    if (type == "time") {
        data::Time t;
        if (!data::format::parseTime(text, t)) throw std::runtime_error("not a time: " + text);
        return data::Value(t);
    }
    if (type == "timestamp") {
        data::Timestamp t;
        if (!data::format::parseTimestamp(text, t)) throw std::runtime_error("not a timestamp: " + text);
        return data::Value(t);
    }
    return data::Value(text);
}

struct Worker {
    data::FirebirdConnection crm;
    data::OdbcConnection accounting;
    data::Transaction read{crm};
    std::vector<std::unique_ptr<data::Query>> queries;
    size_t rows = 0, bytes = 0;
    bool onCrm = false;

    explicit Worker(const nlohmann::json& statements) {
        crm.settings.server = env("FLOOR_FB_SERVER");
        crm.settings.port = std::atoi(env("FLOOR_FB_PORT").c_str());
        crm.settings.database = env("FLOOR_FB_DATABASE");
        crm.settings.user = env("FLOOR_FB_USER");
        crm.settings.password = env("FLOOR_FB_PASSWORD");
        accounting.settings.dataSource = env("FLOOR_ODBC");
        for (const auto& st : statements) {
            const bool crmStatement = st.at("db") == "crm";
            onCrm = onCrm || crmStatement;
            auto q = crmStatement ? std::make_unique<data::Query>(crm, st.at("sql").get<std::string>(), read)
                           : std::make_unique<data::Query>(accounting, st.at("sql").get<std::string>());
            for (const auto& p : st.value("params", nlohmann::json::array())) q->param(p.at("name").get<std::string>(), value(p));
            q->prepare();
            queries.push_back(std::move(q));
        }
    }

    // Every statement once (a set without CRM statements starts no transaction there).
    void set() {
        rows = 0;
        if (onCrm) read.start();
        for (auto& q : queries) {
            if (q->sql().rfind("SELECT", 0) != 0 && q->sql().rfind("select", 0) != 0 && q->sql().rfind("WITH", 0) != 0) {
                q->execute();
                continue;
            }
            for (q->open(); !q->eof(); q->next()) {
                ++rows;
                for (size_t i = 0; i < q->fieldCount(); ++i) bytes += q->field(i).asString().size();
            }
            q->close();
        }
        if (onCrm) read.commit();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_statements <statements.json> <connections> <seconds>\n");
        return 2;
    }
    try {
        const nlohmann::json statements = nlohmann::json::parse(std::ifstream(argv[1]));
        const int connections = std::atoi(argv[2]);
        const double seconds = std::atof(argv[3]);
        std::vector<std::unique_ptr<Worker>> workers;
        for (int i = 0; i < connections; ++i) {
            workers.push_back(std::make_unique<Worker>(statements));
            for (int k = 0; k < 5; ++k) workers.back()->set();   // warm: attached, prepared, pages cached
        }
        std::atomic<bool> stop{false};
        std::atomic<long> sets{0};
        std::vector<std::thread> threads;
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& w : workers)
            threads.emplace_back([&, worker = w.get()] {
                while (!stop.load(std::memory_order_relaxed)) {
                    worker->set();
                    sets.fetch_add(1, std::memory_order_relaxed);
                }
            });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto& t : threads) t.join();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("FLOOR %.2f %ld %zu %zu\n", static_cast<double>(sets) / took, sets.load(), workers[0]->rows,
                    statements.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_statements: %s\n", e.what());
        return 1;
    }
    return 0;
}
