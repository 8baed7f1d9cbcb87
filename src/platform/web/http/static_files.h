#pragma once
// Files of wwwroot served as they are: never outside the root, with content types,
// validators and caching headers; small files kept in memory with their gzip form.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace web {

std::string contentTypeOf(const std::filesystem::path& file);

// False for the files that lie in the served folders without being handed out: report
// layouts (.fr3) and statement files (.sql), in any letter case.
bool isServedType(const std::filesystem::path& file);

class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path root);

    // The file a URL path names, or nothing when it is missing or would lie outside the root.
    std::optional<std::filesystem::path> resolve(std::string_view urlPath) const;

    struct Content {
        std::string bytes;
        std::string gzipped;  // empty when not worth compressing
        std::string contentType;
        std::string etag;
        std::string lastModified;
    };
    // The file's content (cached while unchanged); nullptr when unreadable.
    std::shared_ptr<const Content> load(const std::filesystem::path& file);

    const std::filesystem::path& root() const { return root_; }

private:
    struct Entry {
        std::filesystem::file_time_type mtime;
        std::uintmax_t size;
        std::shared_ptr<const Content> content;
    };
    std::filesystem::path root_;
    std::shared_mutex mutex_;
    std::map<std::filesystem::path, Entry> cache_;
};

}  // namespace web
