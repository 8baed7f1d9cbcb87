#pragma once
// Local servers for the mail and Slack tests: a throwaway certificate authority with a server
// certificate for 127.0.0.1, and helper processes (the SMTP sink, the HTTPS stub) started on a
// free port and stopped at the end of the test.
#include <filesystem>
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

}  // namespace testservers
