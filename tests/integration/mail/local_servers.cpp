#include "local_servers.h"

#include "support/testenv.h"

#include <arpa/inet.h>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testservers {

fs::path freshFolder(const std::string& name) {
    const fs::path dir = fs::path(testenv::stateDir()) / "mailtext-tests" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Certificates makeCertificates(const fs::path& folder) {
    const std::string d = testenv::shellQuote(folder.string());
    {
        std::ofstream ext(folder / "server.ext");
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
               "basicConstraints=CA:FALSE\n"
               "keyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n";
    }
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    testenv::run("cd " + d + " && openssl req -x509" + ec +
                 "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Mail Test CA'"
                 " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    testenv::run("cd " + d + " && openssl req" + ec + "-keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
    testenv::run("cd " + d + " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                 " -out server.pem -days 2 -extfile server.ext");
    return {(folder / "ca.pem").string(), (folder / "server.pem").string(), (folder / "server.key").string()};
}

int freePort(int from, int to) {
    for (int port = from; port <= to; ++port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) continue;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(s);
        if (free) return port;
    }
    throw std::runtime_error("no free port between " + std::to_string(from) + " and " + std::to_string(to));
}

Process::Process(const std::vector<std::string>& argv, const fs::path& readyFile) {
    fs::remove(readyFile);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(readyFile)) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " ended before it was ready");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    throw std::runtime_error("the helper process did not get ready");
}

Process::~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string python() { return "/usr/bin/python3"; }

std::vector<nlohmann::json> summaries(const std::filesystem::path& folder) {
    std::vector<nlohmann::json> out;
    for (int i = 1;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.json", i);
        std::ifstream in(folder / name);
        if (!in) return out;
        out.push_back(nlohmann::json::parse(in));
    }
}

namespace {

// Starts a helper on a free port of the range. Another program on the machine may take the port
// between the check and the helper's bind; the helper then ends before it is ready, and the next
// free port is tried (a few times at most, so a helper that cannot start at all still fails).
int startOnFreePort(PortRange ports, std::optional<Process>& process, const fs::path& readyFile,
                    const std::function<std::vector<std::string>(int)>& argv) {
    int from = ports.from;
    for (int attempt = 1;; ++attempt) {
        const int port = freePort(from, ports.to);
        try {
            process.emplace(argv(port), readyFile);
            return port;
        } catch (const std::runtime_error&) {
            if (attempt == 5 || port >= ports.to) throw;
            from = port + 1;
        }
    }
}

}  // namespace

SmtpSink::SmtpSink(const std::string& name, const SinkOptions& o, const Certificates* certs, PortRange ports)
    : folder(freshFolder(name)) {
    port = startOnFreePort(ports, process, folder / "ready", [&](int p) {
        std::vector<std::string> argv{python(), testenv::sourceDir() + "/tests/integration/mail/smtp_sink.py",
                                      "--port", std::to_string(p), "--folder", folder.string(), "--tls", o.tls};
        if (o.requireStartTls) argv.push_back("--require-starttls");
        if (certs) argv.insert(argv.end(), {"--cert", certs->certFile, "--key", certs->keyFile});
        if (!o.user.empty()) argv.insert(argv.end(), {"--user", o.user, "--password", o.password});
        return argv;
    });
}

HttpsStub::HttpsStub(const std::string& name, const Certificates& certs, PortRange ports, int status,
                     double delaySeconds)
    : folder(freshFolder(name)) {
    port = startOnFreePort(ports, process, folder / "ready", [&](int p) {
        return std::vector<std::string>{python(), testenv::sourceDir() + "/tests/integration/ext/https_stub.py",
                                        "--port", std::to_string(p), "--folder", folder.string(), "--cert",
                                        certs.certFile, "--key", certs.keyFile, "--status",
                                        std::to_string(status), "--delay", std::to_string(delaySeconds)};
    });
}

}  // namespace testservers
