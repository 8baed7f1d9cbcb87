#pragma once
// Uploaded files: the one routine that stores them, the file as a page sees it, and the
// interface of controls that take uploads.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace web {

struct UploadedFile {
    std::string clientName;  // the browser's file name reduced to a base name
    std::string contentType;
    std::filesystem::path path;  // where it is stored, under a name no other file has
    std::uint64_t size = 0;
};

// The last component of a client's file name (either separator), without control characters;
// "" or a name of dots only becomes "upload".
std::string baseName(std::string_view clientName);

// Thrown by storeUpload when the file is larger than the limit; nothing is left behind.
class UploadTooLarge : public std::runtime_error {
public:
    explicit UploadTooLarge(std::uint64_t limit);
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t limit_;
};

// Stores the bytes of in (to its end) in folder (created when missing) under a new unique name
// that ends with the base name of clientName, created exclusively so that it never overwrites a
// file. limit 0: no limit; beyond the limit the rest of in is read and dropped, the partial file
// removed and UploadTooLarge thrown. Other failures throw std::runtime_error and leave nothing.
UploadedFile storeUpload(std::istream& in, const std::filesystem::path& folder, std::string_view clientName,
                         std::uint64_t limit = 0);

// Moves an uploaded file into folder under a new unique name (as storeUpload names it) and
// returns it with its new path; the client's name stays as it was.
UploadedFile keepUpload(const UploadedFile& file, const std::filesystem::path& folder);

class UploadTarget {
public:
    virtual ~UploadTarget() = default;
    virtual std::uint64_t maxSize() const = 0;  // 0: no limit
    virtual void uploaded(const UploadedFile& file) = 0;
};

}  // namespace web
