#pragma once
// An uploaded file as a page sees it, and the interface of controls that take uploads.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace web {

struct UploadedFile {
    std::string clientName;  // the browser's file name reduced to a base name
    std::string contentType;
    std::filesystem::path path;  // stored under a unique name in the session's cache folder
    std::uint64_t size = 0;
};

// The last component of a client's file name (either separator), without control characters;
// "" or a name of dots only becomes "upload".
std::string baseName(std::string_view clientName);

class UploadTarget {
public:
    virtual ~UploadTarget() = default;
    virtual std::uint64_t maxSize() const = 0;  // 0: no limit
    virtual void uploaded(const UploadedFile& file) = 0;
};

}  // namespace web
