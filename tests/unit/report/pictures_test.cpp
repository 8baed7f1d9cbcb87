// Windows bitmaps as layouts and picture folders hold them, decoded pixel for pixel, and the
// broken or oversized ones refused with a report::Error.
#include "platform/report/error.h"
#include "platform/report/pictures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace report;

namespace {

void le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bitmap file: a 40-byte header, the palette or masks, then the rows as given.
std::vector<unsigned char> bitmap(int32_t w, int32_t h, int bpp, uint32_t compression, const std::string& extra,
                                  const std::string& rows) {
    std::string out = "BM";
    le(out, static_cast<uint32_t>(54 + extra.size() + rows.size()), 4);
    le(out, 0, 4);
    le(out, static_cast<uint32_t>(54 + extra.size()), 4);
    le(out, 40, 4);
    le(out, static_cast<uint32_t>(w), 4);
    le(out, static_cast<uint32_t>(h), 4);
    le(out, 1, 2);
    le(out, static_cast<uint32_t>(bpp), 2);
    le(out, compression, 4);
    for (int i = 0; i < 5; ++i) le(out, 0, 4);
    out += extra + rows;
    return {out.begin(), out.end()};
}

uint32_t pixel(cairo_surface_t* s, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return v;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

}  // namespace

TEST(ReportPictures, BitmapsOfEveryUncompressedKind) {
    struct Case {
        std::string what;
        std::vector<unsigned char> file;
        uint32_t topLeft, topRight;
    };
    const std::string blackWhite = bytes({0, 0, 0, 0, 255, 255, 255, 0});
    const std::vector<Case> cases = {
        // Bottom-up rows: the first row in the file is the lowest.
        {"1 bit", bitmap(2, 2, 1, 0, blackWhite, bytes({0x80, 0, 0, 0, 0x40, 0, 0, 0})), 0xFF000000, 0xFFFFFFFF},
        {"4 bits", bitmap(2, 1, 4, 0, bytes({0, 0, 255, 0, 0, 255, 0, 0}), bytes({0x01, 0, 0, 0})), 0xFFFF0000, 0xFF00FF00},
        {"8 bits", bitmap(2, 1, 8, 0, blackWhite, bytes({1, 0, 0, 0})), 0xFFFFFFFF, 0xFF000000},
        {"16 bits in 5-6-5 fields",
         bitmap(2, 1, 16, 3, bytes({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}), bytes({0, 0xF8, 0x1F, 0})),
         0xFFFF0000, 0xFF0000FF},
        {"24 bits top-down", bitmap(1, -2, 24, 0, "", bytes({0x33, 0x22, 0x11, 0, 0, 0, 0, 0})), 0xFF112233, 0xFF112233},
        {"32 bits", bitmap(2, 1, 32, 0, "", bytes({0x11, 0x22, 0x33, 0, 0xFF, 0xFF, 0xFF, 0})), 0xFF332211, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr s = decodePicture(c.file);
        ASSERT_TRUE(s);
        const int w = cairo_image_surface_get_width(s.get());
        EXPECT_EQ(pixel(s.get(), 0, 0), c.topLeft);
        EXPECT_EQ(pixel(s.get(), w - 1, 0), c.topRight);
    }
}

TEST(ReportPictures, BrokenAndOversizedPicturesAreErrors) {
    const std::vector<std::pair<std::string, std::vector<unsigned char>>> cases = {
        {"compressed", bitmap(2, 2, 8, 1, std::string(1024, '\0'), std::string(16, '\0'))},
        {"cut short", bitmap(100, 100, 24, 0, "", std::string(30, '\0'))},
        {"too large", bitmap(20000, 20000, 8, 0, "", "")},
        {"no size", bitmap(0, 5, 24, 0, "", "")},
        {"2 bits a pixel", bitmap(2, 2, 2, 0, "", std::string(8, '\0'))},
        {"no picture at all", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"a PNG of a billion pixels", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 1, 0, 0, 0, 1, 0, 0, 8, 2, 0, 0, 0}},
    };
    for (const auto& [what, file] : cases) EXPECT_THROW(decodePicture(file), Error) << what;
}
