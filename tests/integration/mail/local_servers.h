#pragma once
// Local servers for the mail and Slack tests: a throwaway certificate authority with a server
// certificate for 127.0.0.1, and helper processes (the SMTP sink, the HTTPS stub) started on a
// free port and stopped at the end of the test.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testservers {

// A fresh folder for one test under the state folder (emptied if it exists).
std::filesystem::path freshFolder(const std::string& name);

struct Certificates {
    std::string caFile;    // the CA certificate (PEM), to trust
    std::string certFile;  // the server certificate for 127.0.0.1 and localhost
    std::string keyFile;   // its key
};

// Creates a CA and a server certificate with the openssl command in the folder.
Certificates makeCertificates(const std::filesystem::path& folder);

// A port on 127.0.0.1 in [from, to] that nothing listens on now.
int freePort(int from, int to);

// A helper process; the destructor stops it (SIGTERM, then SIGKILL) and waits for it.
class Process {
public:
    // Starts argv and waits until `readyFile` exists; throws when the process ends first or does
    // not get ready within ten seconds.
    Process(const std::vector<std::string>& argv, const std::filesystem::path& readyFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

private:
    int pid_ = -1;
};

// The Python interpreter that has the test modules (aiosmtpd): Debian's.
std::string python();

// Ports a suite takes its helpers' ports from; suites that run side by side use different ranges.
struct PortRange {
    int from, to;
};

// The NNN.json summaries a helper process wrote into its folder, in order.
std::vector<nlohmann::json> summaries(const std::filesystem::path& folder);

struct SinkOptions {
    std::string tls = "none";  // none, starttls, implicit
    bool requireStartTls = false;
    std::string user, password;
};

// The SMTP sink (aiosmtpd) on a free port; without certificates it speaks no TLS.
class SmtpSink {
public:
    SmtpSink(const std::string& name, const SinkOptions& options, const Certificates* certs, PortRange ports);
    // The summaries of the messages received, in order.
    std::vector<nlohmann::json> received() const { return summaries(folder); }

    std::filesystem::path folder;
    int port = 0;
    std::optional<Process> process;
};

// The HTTPS stub standing in for the Slack hook: records each post, answers with `status`
// after `delaySeconds`.
class HttpsStub {
public:
    HttpsStub(const std::string& name, const Certificates& certs, PortRange ports, int status = 200,
              double delaySeconds = 0);
    std::string hook() const { return "https://127.0.0.1:" + std::to_string(port) + "/services/T000/B000/SECRETPART"; }
    std::vector<nlohmann::json> received() const { return summaries(folder); }

    std::filesystem::path folder;
    int port = 0;
    std::optional<Process> process;
};

}  // namespace testservers
