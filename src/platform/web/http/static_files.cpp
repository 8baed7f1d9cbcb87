/*
 * Turns URL paths into files under one root and reads them for serving. resolve accepts only a
 * canonical regular file inside the root that is not of the server's own types. load reads that
 * file and adds its type, gzip form and validators, kept in a cache shared by threads and reused
 * while write time and size are unchanged.
 */
#include "platform/web/http/static_files.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/web/http/compression.h"
#include "platform/web/http/http_date.h"
#include "platform/web/markup/escape.h"

namespace web {

std::string contentTypeOf(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".map", "application/json"},          {".txt", "text/plain; charset=utf-8"},
        {".xml", "application/xml"},           {".svg", "image/svg+xml"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
        {".ico", "image/x-icon"},              {".webp", "image/webp"},
        {".bmp", "image/bmp"},                 {".pdf", "application/pdf"},
        {".woff", "font/woff"},                {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},                  {".eot", "application/vnd.ms-fontobject"},
        {".csv", "text/csv; charset=utf-8"},   {".wasm", "application/wasm"},
    };
    std::string ext = file.extension().string();
    // The extension is lowercased first, so LOGO.PNG gets image/png; no extension or an unlisted
    // one gets application/octet-stream.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

bool isServedType(const std::filesystem::path& file) {
    // Report layouts and statement files sit beside the served files but are the server's own.
    std::string ext = file.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext != ".fr3" && ext != ".sql";
}

StaticFiles::StaticFiles(std::filesystem::path root) {
    std::error_code ec;
    // Made canonical so that resolve's comparison with canonical file paths lines up; kept as
    // given when that fails.
    root_ = std::filesystem::weakly_canonical(root, ec);
    if (ec) root_ = std::move(root);
}

std::optional<std::filesystem::path> StaticFiles::resolve(std::string_view urlPath) const {
    if (urlPath.empty() || urlPath.front() != '/') return std::nullopt;
    std::string decoded;
    // Paths come decoded from the URI parser; a second pass is not made.
    decoded = std::string(urlPath);
    // Each non-empty segment is appended, so /css/site.css becomes root/css/site.css and the empty
    // segments of // are skipped; a . or .. segment refuses the whole path.
    std::filesystem::path p = root_;
    size_t pos = 1;
    while (pos <= decoded.size()) {
        size_t end = decoded.find('/', pos);
        if (end == std::string::npos) end = decoded.size();
        std::string seg = decoded.substr(pos, end - pos);
        pos = end + 1;
        if (seg.empty()) continue;
        if (seg == "." || seg == ".." || seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos)
            return std::nullopt;
        p /= seg;
    }
    std::error_code ec;
    auto canon = std::filesystem::canonical(p, ec);
    if (ec || !std::filesystem::is_regular_file(canon, ec)) return std::nullopt;
    // A path with no relative form, or one beginning with .., lies outside the root even though
    // every segment was plain.
    auto rel = canon.lexically_relative(root_);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;  // a link that leads out
    // Both names are checked, so a link named .txt that leads to a .sql file is refused, and so is
    // the reverse.
    if (!isServedType(canon) || !isServedType(p)) return std::nullopt;
    return canon;
}

std::shared_ptr<const StaticFiles::Content> StaticFiles::load(const std::filesystem::path& file) {
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(file, ec);
    if (ec) return nullptr;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) return nullptr;
    {
        // Many threads may look up at once; a hit needs the write time and size just read from
        // disk to match both.
        std::shared_lock lock(mutex_);
        auto it = cache_.find(file);
        if (it != cache_.end() && it->second.mtime == mtime && it->second.size == size) return it->second.content;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    auto c = std::make_shared<Content>();
    std::ostringstream ss;
    ss << in.rdbuf();
    c->bytes = ss.str();
    c->contentType = contentTypeOf(file);
    if (compressible(c->contentType) && c->bytes.size() > 256) c->gzipped = compress(c->bytes, Encoding::Gzip);
    // The size and the raw count of the write time, quoted, so the tag changes whenever either
    // does.
    c->etag = "\"" + std::to_string(size) + "-" + std::to_string(static_cast<unsigned long long>(mtime.time_since_epoch().count())) + "\"";
    c->lastModified =
        httpDate(std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(mtime)));
    // A file over 4 MiB is still returned but is read from disk again on every load.
    constexpr std::uintmax_t maxCached = 4 * 1024 * 1024;
    if (size <= maxCached) {
        std::unique_lock lock(mutex_);
        cache_[file] = Entry{mtime, size, c};
    }
    return c;
}

}  // namespace web
