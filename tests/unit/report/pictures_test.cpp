// Windows bitmaps and PNGs as layouts and picture folders hold them, decoded pixel for pixel or
// at the size they print, and the broken or oversized ones refused with a report::Error.
#include "platform/report/error.h"
#include "platform/report/pictures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>

using namespace report;

namespace {

// Appends the low `bytes` bytes of v, least significant first, as the bitmap headers store
// numbers; for example v = 40 with 4 bytes gives 0x28, 0, 0, 0, and bits above 8 * bytes are
// dropped.
void le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bitmap file: a 40-byte header, the palette or masks, then the rows as given.
std::vector<unsigned char> bitmap(int32_t w, int32_t h, int bpp, uint32_t compression, const std::string& extra,
                                  const std::string& rows) {
    std::string out = "BM";
    // The file size counts the 14-byte file header and the 40-byte info header (54 together) plus
    // the palette or masks and the rows; an 8-byte palette and 8 row bytes give 70.
    le(out, static_cast<uint32_t>(54 + extra.size() + rows.size()), 4);
    le(out, 0, 4);
    // The offset of the pixel rows is just past the headers and whatever `extra` holds.
    le(out, static_cast<uint32_t>(54 + extra.size()), 4);
    le(out, 40, 4);
    // Width and height go in as signed values through the unsigned cast, so a height of -2 is
    // stored as 0xFFFFFFFE, which marks top-down rows.
    le(out, static_cast<uint32_t>(w), 4);
    le(out, static_cast<uint32_t>(h), 4);
    le(out, 1, 2);
    le(out, static_cast<uint32_t>(bpp), 2);
    le(out, compression, 4);
    // Five zero fields fill the 40-byte header: 4 + 4 + 4 + 2 + 2 + 4 bytes so far, then 20 more.
    for (int i = 0; i < 5; ++i) le(out, 0, 4);
    out += extra + rows;
    return {out.begin(), out.end()};
}

// Reads the 32-bit word of pixel (x, y) in the host's byte order, which for cairo's image formats
// reads as 0xAARRGGBB; the stride covers any row padding, and x and y must lie within the surface.
uint32_t pixel(cairo_surface_t* s, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return v;
}

// A PNG of the given kind; `sample` gives each sample (channel c of pixel x, y) before packing.
std::vector<unsigned char> png(int w, int h, int colourType, int depth, bool interlaced,
                               const std::function<unsigned(int x, int y, int c)>& sample) {
    std::vector<unsigned char> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // Each block libpng encodes is appended to the vector passed as the io pointer, so `out` ends
    // up holding the whole file.
    png_set_write_fn(p, &out, [](png_structp q, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(q));
        v->insert(v->end(), data, data + n);
    }, nullptr);
    png_set_IHDR(p, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Sixteen palette entries, so every index a 4-bit sample can hold has one; alpha i * 17 runs
    // from 0 to 255, so entries range from transparent to opaque, e.g. entry 3 is (48, 207, 21) at
    // alpha 51.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        png_byte alpha[16];
        for (int i = 0; i < 16; ++i) {
            palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), static_cast<png_byte>(i * 7)};
            alpha[i] = static_cast<png_byte>(i * 17);
        }
        png_set_PLTE(p, info, palette, 16);
        png_set_tRNS(p, info, alpha, 16, nullptr);
    }
    png_write_info(p, info);
    const int channels = png_get_channels(p, info);
    // Rows are sized by libpng's own row byte count, so rows of sub-byte samples are padded to
    // whole bytes; they start zeroed, which the OR packing below relies on.
    std::vector<std::vector<unsigned char>> rows(static_cast<size_t>(h), std::vector<unsigned char>(png_get_rowbytes(p, info)));
    std::vector<png_bytep> starts;
    for (int y = 0; y < h; ++y) {
        auto& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The sample is masked to the bit depth, so a 1-bit grey keeps only its lowest bit
                // and a 4-bit palette index stays within the 16 entries.
                const unsigned v = sample(x, y, c) & ((1u << depth) - 1);
                const size_t i = static_cast<size_t>(x * channels + c);
                // Samples of 16 bits go in big-endian, two bytes each.
                if (depth == 16) {
                    row[i * 2] = static_cast<unsigned char>(v >> 8);
                    row[i * 2 + 1] = static_cast<unsigned char>(v);
                } else if (depth == 8) {
                    row[i] = static_cast<unsigned char>(v);
                } else {
                    // Samples narrower than a byte are packed from the most significant bit: at
                    // depth 1 sample 9 lands in byte 1 shifted by 8 - 1 - 1 = 6.
                    const size_t bit = i * static_cast<size_t>(depth);
                    row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | v << (8 - depth - bit % 8));
                }
            }
        starts.push_back(row.data());
    }
    png_write_image(p, starts.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

// Each int becomes one char, so values up to 255 give raw bytes.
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
    // Palette entries are blue, green, red and a reserved byte, so the 4-bit palette is red then
    // green and 0x01 puts red left, green right; the 16-bit masks select red 0xF800, green 0x07E0
    // and blue 0x001F; the 32-bit row's fourth byte is 0 and still yields opaque pixels; each row
    // is padded to 4 bytes.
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
    // Only the corners of the top row are compared, so a case passes only if row order and bit
    // order are both read right.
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
    // The cases: compression 1, rows far short of 100 x 100 x 3 bytes, 20000 x 20000 pixels, a
    // width of zero, 2 bits a pixel, a GIF signature, and a PNG header of 65536 x 65536 that ends
    // before its checksum.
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

// A PNG signature followed by anything but an intact header chunk is a broken picture, not one
// of the sizes its bytes happen to make; an intact header of too many pixels stays too large.
TEST(ReportPictures, APngSignatureBeforeJunkIsABrokenPicture) {
    // Returns the text of the report::Error that the size reader or the full decoder throws, or
    // "no error" when nothing is thrown; other exceptions pass through.
    const auto message = [](const std::vector<unsigned char>& file, bool sizeOnly) {
        try {
            if (sizeOnly) pictureSize(file);
            else decodePicture(file);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    std::vector<unsigned char> junk = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    // Sixty-four bytes of a stepped sequence, wrapping at 256, stand where the header chunk would
    // be.
    for (int i = 0; i < 64; ++i) junk.push_back(static_cast<unsigned char>(0x3E + i * 97));
    const std::vector<unsigned char> good = png(7, 5, PNG_COLOR_TYPE_RGB, 8, false, [](int, int, int) { return 9u; });
    std::vector<unsigned char> stale = good;   // the width changed, its checksum not
    // Byte 18 is the third byte of the width (signature 8, length 4, type 4), so the width becomes
    // 0x7F07 while the stored checksum still matches width 7.
    stale[18] = 0x7F;
    std::vector<unsigned char> huge = good;    // 10000 x 10000 pixels, with the header's checksum
    // Width lies at offset 16 and height at 20, both big-endian; 10000 is 0x2710.
    for (size_t at : {16, 20}) {
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = 10000 >> 8;
        huge[at + 3] = 10000 & 0xFF;
    }
    // The chunk checksum covers the type and the 13 data bytes, 17 bytes from offset 12, and is
    // stored big-endian right after them at offset 29.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) huge[29 + static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    const std::vector<std::pair<std::vector<unsigned char>, std::string>> cases = {
        {junk, "broken PNG picture"},
        {stale, "broken PNG picture"},
        {huge, "picture of 10000 x 10000 pixels is too large"},
    };
    for (const auto& [file, expected] : cases)
        for (const bool sizeOnly : {true, false}) EXPECT_EQ(message(file, sizeOnly), expected) << sizeOnly;
    // The unedited file still reads, so the failures above come from the edits alone.
    EXPECT_EQ(pictureSize(good).width, 7);
}

// PNGs of every kind decode as cairo's own reader reads them, pixel for pixel; a region of one
// decodes to its pixels, and at a smaller size each block of pixels is averaged into one.
TEST(ReportPictures, PngsOfEveryKindAndAtTheSizeTheyPrint) {
    // Samples differ by pixel and channel; the PNG writer masks them to its depth.
    const auto varied = [](int x, int y, int c) { return static_cast<unsigned>(x * 37 + y * 91 + c * 53 + x * y * 11); };
    const struct {
        std::string what;
        std::vector<unsigned char> file;
    } cases[] = {
        {"RGB", png(7, 5, PNG_COLOR_TYPE_RGB, 8, false, varied)},
        {"RGB with alpha", png(7, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, varied)},
        {"RGB of 16 bits", png(7, 5, PNG_COLOR_TYPE_RGB, 16, false, [&](int x, int y, int c) { return varied(x, y, c) * 251; })},
        {"grey of 1 bit", png(9, 5, PNG_COLOR_TYPE_GRAY, 1, false, varied)},
        {"grey with alpha", png(7, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, varied)},
        {"palette of 4 bits, transparent entries", png(7, 5, PNG_COLOR_TYPE_PALETTE, 4, false, varied)},
        {"RGB interlaced", png(11, 9, PNG_COLOR_TYPE_RGB, 8, true, varied)},
        {"RGB with alpha interlaced", png(11, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, varied)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t at = 0;
        // Cairo's stream reader: the closure pairs the file with the read position, and a read
        // past the end fails instead of copying.
        auto read = [](void* closure, unsigned char* out, unsigned int n) {
            auto* st = static_cast<std::pair<const std::vector<unsigned char>*, size_t*>*>(closure);
            if (n > st->first->size() - *st->second) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, st->first->data() + *st->second, n);
            *st->second += n;
            return CAIRO_STATUS_SUCCESS;
        };
        std::pair<const std::vector<unsigned char>*, size_t*> closure{&c.file, &at};
        // Cairo's own PNG reader gives the reference pixels.
        SurfacePtr expected(cairo_image_surface_create_from_png_stream(read, &closure));
        ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS);
        SurfacePtr s = decodePicture(c.file);
        ASSERT_EQ(cairo_image_surface_get_format(s.get()), cairo_image_surface_get_format(expected.get()));
        const int w = cairo_image_surface_get_width(s.get()), h = cairo_image_surface_get_height(s.get());
        ASSERT_EQ(w, cairo_image_surface_get_width(expected.get()));
        ASSERT_EQ(h, cairo_image_surface_get_height(expected.get()));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(pixel(s.get(), x, y), pixel(expected.get(), x, y)) << x << ", " << y;

        // The region from (1, 2), 4 x 2 pixels, as it is and at half its size.
        SurfacePtr part = decodePicture(c.file, {1, 2, 4, 2, 4, 2});
        ASSERT_EQ(cairo_image_surface_get_width(part.get()), 4);
        // The region's corners map back to the full picture: (0, 0) to (1, 2) and (3, 1) to (4,
        // 3).
        EXPECT_EQ(pixel(part.get(), 0, 0), pixel(expected.get(), 1, 2));
        EXPECT_EQ(pixel(part.get(), 3, 1), pixel(expected.get(), 4, 3));
        SurfacePtr half = decodePicture(c.file, {1, 2, 4, 2, 2, 1});
        ASSERT_EQ(cairo_image_surface_get_width(half.get()), 2);
        ASSERT_EQ(cairo_image_surface_get_height(half.get()), 1);
        for (int k = 0; k < 4; ++k) {   // each channel: the rounded mean of the block of 2 x 2
            unsigned sum = 0;
            // Half-size pixel 1 covers region columns 2 and 3, which are picture columns 3 and 4,
            // rows 2 and 3; with channel values 10, 11, 11 and 12 the sum 44 gives (44 + 2) / 4 =
            // 11.
            for (const auto& [x, y] : {std::pair{3, 2}, {4, 2}, {3, 3}, {4, 3}}) sum += pixel(expected.get(), x, y) >> (8 * k) & 0xFF;
            EXPECT_EQ(pixel(half.get(), 1, 0) >> (8 * k) & 0xFF, (sum + 2) / 4) << "channel " << k;
        }
    }
}
