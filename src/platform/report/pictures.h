#pragma once
// Pictures for reports: files read safely from the folders a caller allows, and the picture
// formats layouts hold (JPEG, PNG, Windows bitmaps) decoded for cairo.

#include <cairo.h>

#include <cstdint>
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

struct PictureSize {
    int width = 0, height = 0;
    bool jpeg = false;   // embedded as it is, never decoded
};
// The size in pixels a picture's header gives; throws report::Error for bytes of no known
// format and for pictures of more than kMaxPicturePixels.
PictureSize pictureSize(const std::vector<unsigned char>& bytes);

// The part of a picture to decode (in its pixels) and the size to decode it at: a picture
// printed smaller than its pixels is decoded at the size it prints, so a print holds no more
// than it shows. Empty: the whole picture at its own size.
struct PictureRegion {
    int x = 0, y = 0, width = 0, height = 0;
    int outWidth = 0, outHeight = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The picture (or the region of it) as a cairo surface; throws report::Error for bytes of no
// known or a broken format. PNGs are read a row at a time and bitmaps from their bytes, each
// block of pixels averaged into one, so decoding holds no more than the surface it makes (an
// interlaced PNG is read whole first: at most `workBytes`, else report::Error). A JPEG is not
// decoded: its bytes are attached unchanged to a surface of the region's output size that stands
// for the whole picture (a JPEG has no part), so the PDF embeds them as they are.
SurfacePtr decodePicture(const std::vector<unsigned char>& bytes, const PictureRegion& region = {},
                         size_t workBytes = SIZE_MAX);
// The memory a surface that decodePicture made holds: its pixels, and a JPEG's bytes.
size_t decodedBytes(cairo_surface_t* surface);

}  // namespace report
