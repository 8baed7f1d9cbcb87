/*
 * Reads a per-installation secret from a file, or makes one when the file is missing or empty. The
 * secret is the file's first line with trailing blanks and line breaks cut off. A new secret is
 * random bytes written as hex text to a private temporary file, which is then hard-linked to the
 * final name. Since link() refuses a name that already exists, processes starting together race on
 * that one call, and each returns what it reads back from the file afterwards.
 */
#include "platform/os/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace os {

namespace {

// A missing or unreadable file gives an empty string, which the caller treats as no secret; "ab12
// \r" reads as "ab12".
std::string readSecret(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// Two lowercase hex digits per byte, high half first: 0xA7 gives "a7", so the text is twice
// `bytes` long. Throws when OpenSSL reports that it could not fill the buffer.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        throw std::runtime_error("no random bytes for a new secret");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

std::string readOrCreateSecret(const std::string& path, std::size_t bytes) {
    // Only an absent or empty file leads on to creating a secret.
    if (std::string existing = readSecret(path); !existing.empty()) return existing;
    std::error_code ec;
    // Errors are ignored here; a folder that still cannot be made shows up as the open below
    // failing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Written in full under a name of its own, then linked into place: a process that starts at
    // the same time sees either no file or the whole secret, and the first link wins.
    const std::string temp = path + ".new-" + randomHex(8);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the secret file " + path);
    const std::string secret = randomHex(bytes) + "\n";
    const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ::fchmod(fd, 0600);
    ::close(fd);
    // link() fails when `path` already exists, so a process that lost the race keeps the winner's
    // file; the temporary name is removed either way.
    if (written) (void)::link(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
    // Reading back instead of returning `secret` makes every racing process return the same
    // winning file's content.
    std::string result = readSecret(path);
    if (result.empty()) throw std::runtime_error("cannot read the secret file " + path);
    return result;
}

}  // namespace os
