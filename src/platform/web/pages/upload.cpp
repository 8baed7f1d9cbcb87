#include "platform/web/pages/upload.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/text/utf8.h"
#include "platform/web/pages/random.h"

namespace web {

std::string baseName(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    std::string out;
    for (unsigned char c : last)
        if (c >= 0x20 && c != 0x7f && c != ':') out += static_cast<char>(c);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    if (out.find_first_not_of('.') == std::string::npos) return "upload";
    return out;
}

UploadTooLarge::UploadTooLarge(std::uint64_t limit)
    : std::runtime_error("The file is larger than the allowed " + std::to_string(limit) + " bytes."), limit_(limit) {}

namespace {

constexpr std::size_t kMaxBaseBytes = 200;  // the stored name stays within a file name's limit

// The base name cut to kMaxBaseBytes, keeping a short extension, on a UTF-8 character boundary.
std::string shortened(std::string base) {
    if (base.size() <= kMaxBaseBytes) return base;
    std::string ext;
    if (auto dot = base.rfind('.'); dot != std::string::npos && base.size() - dot <= 16) ext = base.substr(dot);
    return base.substr(0, text::utf8::charStart(base, kMaxBaseBytes - ext.size())) + ext;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A new file in folder, created exclusively: "<random>-<base>".
std::unique_ptr<std::FILE, FileCloser> createUnique(const std::filesystem::path& folder, const std::string& base,
                                                    std::filesystem::path& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        path = folder / (randomToken(8) + "-" + base);
        if (std::FILE* f = std::fopen(path.c_str(), "wbx")) return std::unique_ptr<std::FILE, FileCloser>(f);
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("The uploaded file could not be stored.");
}

void drain(std::istream& in) {
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {}
}

}  // namespace

UploadedFile storeUpload(std::istream& in, const std::filesystem::path& folder, std::string_view clientName,
                         std::uint64_t limit) {
    UploadedFile f;
    f.clientName = baseName(clientName);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto out = createUnique(folder, shortened(f.clientName), f.path);
    auto discard = [&] {
        out.reset();
        std::error_code rm;
        std::filesystem::remove(f.path, rm);
    };
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        f.size += n;
        if (limit && f.size > limit) {
            discard();
            drain(in);
            throw UploadTooLarge(limit);
        }
        if (std::fwrite(buf, 1, n, out.get()) != n) {
            discard();
            drain(in);
            throw std::runtime_error("The uploaded file could not be stored.");
        }
    }
    if (std::fclose(out.release()) != 0) {
        std::error_code rm;
        std::filesystem::remove(f.path, rm);
        throw std::runtime_error("The uploaded file could not be stored.");
    }
    return f;
}

UploadedFile keepUpload(const UploadedFile& file, const std::filesystem::path& folder) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) throw std::runtime_error("The uploaded file is no longer there.");
    UploadedFile kept = storeUpload(in, folder, file.clientName);
    kept.contentType = file.contentType;
    in.close();
    std::error_code ec;
    std::filesystem::remove(file.path, ec);
    return kept;
}

}  // namespace web
