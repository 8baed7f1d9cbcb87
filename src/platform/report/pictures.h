#pragma once
// Pictures for reports: files read safely from the folders a caller allows, and the picture
// formats layouts hold (JPEG, PNG, Windows bitmaps) decoded for cairo.

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace report {

inline constexpr size_t kMaxPictureBytes = 32u << 20;        // a picture file larger than this is refused
inline constexpr long long kMaxPicturePixels = 50'000'000;   // and so is a picture with more pixels

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Finds a picture file a layout names: a relative name is looked for in each folder in turn,
// an absolute one must lie in one of them (links resolved). Throws report::Error naming the
// reason when the file is outside the folders, missing, no regular file or too large.
std::filesystem::path resolvePictureFile(const std::string& name, const std::vector<std::filesystem::path>& folders);
// Reads a regular file of at most kMaxPictureBytes; throws report::Error otherwise.
std::vector<unsigned char> readPictureFile(const std::filesystem::path& file);

// The picture as a cairo surface (JPEG bytes attached unchanged, so the PDF embeds them as
// they are); throws report::Error for bytes of no known or a broken format.
SurfacePtr decodePicture(const std::vector<unsigned char>& bytes);

}  // namespace report
