/*
 * Turns picture files into cairo image surfaces for a report. resolvePictureFile finds a named
 * file within the allowed folders, and readPictureFile loads it into memory. pictureSize reads
 * only headers to give dimensions, and decodePicture picks JPEG, PNG or bitmap by its leading
 * bytes. A JPEG is not decoded: an empty surface of the output size carries the file's bytes as
 * cairo mime data. PNG and bitmap rows are fed top to bottom into a Shrinker, which copies or
 * block-averages the chosen region into a surface of the output size; decodedBytes then tells what
 * such a surface holds in memory.
 */
#include "platform/report/pictures.h"

#include "platform/report/error.h"

#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace report {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, not characters: every component of folder must equal the file's
// component at the same place. So /a/b/c.png is inside /a/b, but /a/bc.png is not. A file equal to
// the folder also counts as inside.
bool inside(const fs::path& file, const fs::path& folder) {
    auto f = file.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
        if (it->empty() && std::next(it) == folder.end()) break;   // a trailing separator
        if (f == file.end() || *f != *it) return false;
    }
    return true;
}

// Closes the descriptor when the scope ends, so each Error thrown after the open still releases
// it.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Takes long long so that two sizes up to 0x7FFFFFFF, as pngSize allows, multiply without overflow
// before being compared with kMaxPicturePixels.
void checkPixels(long long w, long long h) {
    if (w <= 0 || h <= 0) throw Error("picture has no size");
    if (w * h > kMaxPicturePixels)
        throw Error("picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
}

// No bounds check: callers must already know that at + 4 bytes exist.
uint32_t le32(const std::vector<unsigned char>& d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 | static_cast<uint32_t>(d[at + 2]) << 16 |
           static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t le16(const std::vector<unsigned char>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// Width and height from a JPEG's start-of-frame marker.
bool jpegSize(const std::vector<unsigned char>& d, int& w, int& h) {
    // A JPEG must start with the start-of-image marker.
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t i = 2;
    // Keeping i + 9 below the size lets a frame header's bytes up to d[i + 8] be read without
    // further checks.
    while (i + 9 < d.size()) {
        if (d[i] != 0xFF) { ++i; continue; }
        const unsigned char m = d[i + 1];
        if (m == 0xFF) { ++i; continue; }
        // These markers have no length field, so only their two bytes are skipped.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { i += 2; continue; }
        // The big-endian segment length counts its own two bytes, so the next marker sits at i + 2
        // + len.
        const size_t len = static_cast<size_t>(d[i + 2]) << 8 | d[i + 3];
        // Start-of-frame markers are C0 to CF except C4, C8 and CC, which share that range but
        // carry no frame size.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // After the length (2 bytes) and precision (1), height then width follow big-endian;
            // FF C0 00 11 08 01 E0 02 80 gives h = 480 and w = 640.
            h = d[i + 5] << 8 | d[i + 6];
            w = d[i + 7] << 8 | d[i + 8];
            return w > 0 && h > 0;
        }
        i += 2 + len;
    }
    return false;
}

// The value of a pixel's bits under a channel mask, scaled to 0..255.
unsigned char channel(uint32_t pixel, uint32_t mask) {
    // A missing mask, such as an absent alpha mask, yields 0.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint64_t max = mask >> shift;
    // Shifts the bits down and scales by the mask's maximum: red under 0x7C00 has shift 10 and max
    // 31, so 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
    return static_cast<unsigned char>(static_cast<uint64_t>((pixel & mask) >> shift) * 255 / max);
}

// Averages blocks of a picture's pixels into the surface of a region: rows come top to bottom,
// each once, and only the sums of one row of the surface are held.
class Shrinker {
public:
    // The surface has the region's output size; cairo_surface_flush comes before its data is
    // written directly.
    Shrinker(const PictureRegion& r, cairo_format_t format) : r_(r) {
        s_.reset(cairo_image_surface_create(format, r.outWidth, r.outHeight));
        if (cairo_surface_status(s_.get()) != CAIRO_STATUS_SUCCESS) throw Error("picture too large to draw");
        cairo_surface_flush(s_.get());
        // Source column x goes to output column x * outWidth / width. With width 5 and outWidth 2,
        // columns 0 to 2 go to 0 and 3 to 4 go to 1, so the counts are 3 and 2.
        if (!same()) {
            column_.resize(static_cast<size_t>(r.width));
            count_.assign(static_cast<size_t>(r.outWidth), 0);
            for (int x = 0; x < r.width; ++x) {
                const auto c = static_cast<uint32_t>(static_cast<long long>(x) * r.outWidth / r.width);
                column_[static_cast<size_t>(x)] = c;
                ++count_[c];
            }
            // Four sums per output column: alpha, red, green and blue.
            sums_.assign(static_cast<size_t>(r.outWidth) * 4, 0);
        }
    }

    // Only rows inside the region are taken.
    bool wants(long long y) const { return y >= r_.y && y < r_.y + r_.height; }
    // Past the region's last row, so callers can stop decoding.
    bool done(long long y) const { return y >= r_.y + r_.height; }

    // Row y of the picture, premultiplied ARGB, the picture's whole width.
    void row(long long y, const uint32_t* argb) {
        if (!wants(y)) return;
        const long long inside = y - r_.y;
        if (same()) {
            // At equal sizes the region's slice of the row is copied straight into the surface
            // row, without averaging.
            std::memcpy(out(static_cast<int>(inside)), argb + r_.x, static_cast<size_t>(r_.width) * 4);
            return;
        }
        // Source rows map to output rows the way columns do. Rows come in order, so target only
        // grows, and a change means the previous output row is complete.
        const int target = static_cast<int>(inside * r_.outHeight / r_.height);
        if (target != outRow_) {
            flush();
            outRow_ = target;
        }
        // Source rows summed into the current output row, needed for its average.
        ++rows_;
        for (int x = 0; x < r_.width; ++x) {
            // argb must hold the picture's whole row, since the region starts at r_.x.
            const uint32_t p = argb[r_.x + x];
            uint64_t* sum = &sums_[column_[static_cast<size_t>(x)] * 4];
            sum[0] += p >> 24;
            sum[1] += (p >> 16) & 0xFF;
            sum[2] += (p >> 8) & 0xFF;
            sum[3] += p & 0xFF;
        }
    }

    // Writes out the last output row, which no later row triggers, and marks the data dirty for
    // cairo. The surface is moved out, so finish is called once.
    SurfacePtr finish() {
        flush();
        cairo_surface_mark_dirty(s_.get());
        return std::move(s_);
    }

private:
    PictureRegion r_;
    SurfacePtr s_;
    std::vector<uint32_t> column_, count_;   // the surface's column of each pixel; pixels in each
    std::vector<uint64_t> sums_;             // channel sums of the surface's row being filled
    // -1 until the first row arrives, so the first flush writes nothing.
    int outRow_ = -1;
    uint64_t rows_ = 0;

    bool same() const { return r_.outWidth == r_.width && r_.outHeight == r_.height; }
    // Rows are reached by cairo's stride, which may exceed width * 4.
    uint32_t* out(int y) {
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s_.get()) +
                                           static_cast<size_t>(y) * static_cast<size_t>(cairo_image_surface_get_stride(s_.get())));
    }
    // Each channel becomes the sum divided by the pixels in the block, rounded. For 3 columns by 2
    // rows n = 6, and an alpha sum of 1530 gives (1530 + 3) / 6 = 255. Channels are packed alpha,
    // red, green, blue from the high byte down.
    void flush() {
        if (outRow_ < 0 || rows_ == 0) return;
        uint32_t* px = out(outRow_);
        for (size_t c = 0; c < count_.size(); ++c) {
            const uint64_t n = count_[c] * rows_;
            const uint64_t* sum = &sums_[c * 4];
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint32_t>(n ? (sum[k] + n / 2) / n : 0);
            px[c] = v;
        }
        // Clears the sums for the next output row.
        std::fill(sums_.begin(), sums_.end(), 0);
        rows_ = 0;
    }
};

// The region to decode: the whole picture at its own size when none is given, else the given
// one within the picture, never decoded larger than it is.
PictureRegion regionOf(const PictureRegion& given, int w, int h) {
    // No region: the whole picture at its own size.
    if (given.empty()) return {0, 0, w, h, w, h};
    PictureRegion r = given;
    // x and y are clamped inside the picture, then the sizes are clamped to fit. For w = 100, x =
    // 90, width 50 and outWidth 20, width becomes 10 and outWidth 10.
    r.x = std::clamp(r.x, 0, w - 1);
    r.y = std::clamp(r.y, 0, h - 1);
    r.width = std::clamp(r.width, 1, w - r.x);
    r.height = std::clamp(r.height, 1, h - r.y);
    r.outWidth = std::clamp(r.outWidth, 1, r.width);
    r.outHeight = std::clamp(r.outHeight, 1, r.height);
    return r;
}

// dataAt is the offset of the pixel array. paletteEntry is 4 bytes, or 3 for the 12-byte header.
struct BmpHeader {
    size_t dataAt = 0, headerSize = 0, paletteEntry = 4;
    long long w = 0, h = 0;
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = 0, colours = 0;
};

BmpHeader bmpHeader(const std::vector<unsigned char>& d) {
    // 26 bytes cover the fields of the 12-byte header.
    if (d.size() < 26) throw Error("bitmap is cut short");
    BmpHeader b;
    b.dataAt = le32(d, 10);
    b.headerSize = le32(d, 14);
    // The 12-byte header has 16-bit sizes and no compression field.
    if (b.headerSize == 12) {
        b.w = le16(d, 18);
        b.h = le16(d, 20);
        b.bpp = le16(d, 24);
        b.paletteEntry = 3;
    } else if (b.headerSize >= 40 && d.size() >= 14 + 40) {
        b.w = static_cast<int32_t>(le32(d, 18));
        b.h = static_cast<int32_t>(le32(d, 22));
        b.bpp = le16(d, 28);
        b.compression = le32(d, 30);
        b.colours = le32(d, 46);
    } else {
        throw Error("bitmap header of an unknown kind");
    }
    // A negative height means rows are stored top to bottom.
    b.topDown = b.h < 0;
    if (b.topDown) b.h = -b.h;
    // Also rejects a zero or negative width.
    checkPixels(b.w, b.h);
    return b;
}

// A Windows bitmap: uncompressed 1, 4, 8, 16, 24 and 32 bits a pixel, bit-field masks.
SurfacePtr decodeBmp(const std::vector<unsigned char>& d, const PictureRegion& given) {
    const BmpHeader b = bmpHeader(d);
    const long long w = b.w, h = b.h;
    const int bpp = b.bpp;
    // Defaults for 32 bits (no alpha) and, next, 5-5-5 for 16 bits, unless bit-field masks replace
    // them.
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (bpp == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
    if (b.compression == 3 || b.compression == 6) {   // bit fields: after the header, or within it
        // Headers of at least 52 bytes hold the masks at offset 54; for shorter ones they follow
        // the header.
        const size_t at = b.headerSize >= 52 ? 14 + 40 : 14 + b.headerSize;
        if (d.size() < at + 12) throw Error("bitmap is cut short");
        for (int i = 0; i < 3; ++i) masks[i] = le32(d, at + 4 * static_cast<size_t>(i));
        // An alpha mask is read only for kind 6, and only if the file holds it.
        if (b.compression == 6 && d.size() >= at + 16) masks[3] = le32(d, at + 12);
    } else if (b.compression != 0) {
        throw Error("compressed bitmaps (kind " + std::to_string(b.compression) + ") are not supported");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw Error("bitmaps of " + std::to_string(bpp) + " bits a pixel are not supported");
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // The header's colour count, capped at 256, or 2 to the bpp when it gives none.
        const size_t count = b.colours ? std::min<size_t>(b.colours, 256) : (size_t{1} << bpp);
        const size_t at = 14 + b.headerSize;
        // The palette ends at the pixel data or the end of the file. Indices beyond a short
        // palette become opaque black.
        const size_t end = std::min(d.size(), b.dataAt);
        for (size_t i = 0; i < count && at + i * b.paletteEntry + 3 <= end; ++i) {
            const size_t p = at + i * b.paletteEntry;
            palette.push_back(0xFF000000u | static_cast<uint32_t>(d[p + 2]) << 16 | static_cast<uint32_t>(d[p + 1]) << 8 | d[p]);
        }
    }
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take (72 + 31) / 32 * 4 = 12 bytes.
    const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bpp) + 31) / 32) * 4;
    // dataAt is tested first so that d.size() - b.dataAt cannot wrap.
    if (b.dataAt > d.size() || stride * static_cast<size_t>(h) > d.size() - b.dataAt) throw Error("bitmap is cut short");
    Shrinker out(regionOf(given, static_cast<int>(w), static_cast<int>(h)), CAIRO_FORMAT_ARGB32);
    std::vector<uint32_t> px(static_cast<size_t>(w));
    // Rows are fed in picture order whatever the storage order, as Shrinker needs. Decoding stops
    // after the region.
    for (long long y = 0; y < h && !out.done(y); ++y) {
        // Rows above the region are skipped without decoding.
        if (!out.wants(y)) continue;
        // Bottom-up files store the last row first.
        const unsigned char* row = d.data() + b.dataAt + stride * static_cast<size_t>(b.topDown ? y : h - 1 - y);
        for (long long x = 0; x < w; ++x) {
            uint32_t argb = 0xFF000000u;
            const size_t xs = static_cast<size_t>(x);
            if (bpp <= 8) {
                const size_t bit = xs * static_cast<size_t>(bpp);
                // Indices are packed most significant bits first. At 4 bits, x = 1 starts at bit 4
                // and is shifted by 8 - 4 - 4 = 0, giving the low nibble.
                const unsigned v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                argb = v < palette.size() ? palette[v] : 0xFF000000u;
            } else if (bpp == 24) {
                // Stored as blue, green, red.
                argb |= static_cast<uint32_t>(row[xs * 3 + 2]) << 16 | static_cast<uint32_t>(row[xs * 3 + 1]) << 8 | row[xs * 3];
            } else {
                uint32_t v = 0;
                if (bpp == 16) v = static_cast<uint32_t>(row[xs * 2] | row[xs * 2 + 1] << 8);
                else std::memcpy(&v, row + xs * 4, 4);
                argb |= static_cast<uint32_t>(channel(v, masks[0])) << 16 | static_cast<uint32_t>(channel(v, masks[1])) << 8 |
                        channel(v, masks[2]);
                if (masks[3]) {
                    // Premultiplied, as cairo keeps it.
                    const uint32_t a = channel(v, masks[3]);
                    // Colour 200 at alpha 128 becomes 200 * 128 / 255 = 100.
                    const uint32_t r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255,
                                   bl = (argb & 0xFF) * a / 255;
                    argb = a << 24 | r << 16 | g << 8 | bl;
                }
            }
            px[xs] = argb;
        }
        // Shrinker ignores the row if it is outside the region.
        out.row(y, px.data());
    }
    return out.finish();
}

// PNG through libpng, a row at a time. Its errors jump back to readPng, which holds nothing that
// a jump would have to clean up: what it fills lives in the caller's PngState.
struct PngState {
    const std::vector<unsigned char>* data = nullptr;
    // Read position in data, advanced by pngRead.
    size_t pos = 0;
    PictureRegion region;
    // Limit on the buffer of an interlaced picture.
    size_t workBytes = SIZE_MAX;
    std::unique_ptr<Shrinker> out;
    std::vector<unsigned char> rows;   // one row, or every row of an interlaced picture
    std::vector<png_bytep> rowStarts;
    std::vector<uint32_t> argb;
    std::string error;
};

// libpng pulls its bytes through here. A read past the end raises a libpng error, which reaches
// pngFailed.
void pngRead(png_structp png, png_bytep out, size_t length) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > st->data->size() - st->pos) png_error(png, "PNG picture is cut short");
    std::memcpy(out, st->data->data() + st->pos, length);
    st->pos += length;
}

// Keeps libpng's message and jumps back to the setjmp in readPng; it must not return to libpng.
void pngFailed(png_structp png, png_const_charp message) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    st->error = message ? message : "";
    png_longjmp(png, 1);
}

// Warnings are dropped.
void pngWarned(png_structp, png_const_charp) {}

// RGBA of 8 bits a channel into cairo's premultiplied ARGB.
void premultiply(const unsigned char* rgba, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, rgba += 4) {
        const uint32_t a = rgba[3];
        // Opaque pixels skip the multiply.
        if (a == 255) {
            out[i] = 0xFF000000u | static_cast<uint32_t>(rgba[0]) << 16 | static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
        } else {
            // A rounded c * a / 255: c = 200, a = 128 gives t = 25728, then (25728 + 100) >> 8 =
            // 100.
            const auto mul = [a](uint32_t c) { const uint32_t t = c * a + 0x80; return (t + (t >> 8)) >> 8; };
            out[i] = a << 24 | mul(rgba[0]) << 16 | mul(rgba[1]) << 8 | mul(rgba[2]);
        }
    }
}

bool readPng(png_structp png, png_infop info, PngState& st) {
    // A libpng error lands here with a nonzero value and returns false. Errors thrown by this code
    // leave as exceptions.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &st, &pngRead);
    png_read_info(png, info);
    const auto w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    checkPixels(w, h);
    const int colour = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || transparent;
    // These transforms make every row 8-bit RGBA, or RGB with a filler byte of 255 that
    // premultiply treats as opaque.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparent) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Any other layout, with rows not 4 bytes a pixel, is rejected.
    if (rowBytes != static_cast<size_t>(w) * 4) throw Error("PNG picture of an unknown kind");
    // Without alpha the surface is RGB24.
    st.out = std::make_unique<Shrinker>(regionOf(st.region, w, h), alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24);
    st.argb.resize(static_cast<size_t>(w));
    // More than one pass means the picture is interlaced.
    if (passes > 1) {
        // Interlaced: every pass adds to every row, so the whole picture is read first.
        if (rowBytes * static_cast<size_t>(h) > st.workBytes)
            throw Error("interlaced picture of " + std::to_string(w) + " x " + std::to_string(h) +
                        " pixels needs more memory than the report has left");
        st.rows.resize(rowBytes * static_cast<size_t>(h));
        st.rowStarts.resize(static_cast<size_t>(h));
        for (size_t y = 0; y < st.rowStarts.size(); ++y) st.rowStarts[y] = st.rows.data() + y * rowBytes;
        png_read_image(png, st.rowStarts.data());
        // All rows are fed; Shrinker drops those outside the region.
        for (int y = 0; y < h; ++y) {
            premultiply(st.rowStarts[static_cast<size_t>(y)], st.argb.data(), st.argb.size());
            st.out->row(y, st.argb.data());
        }
        return true;
    }
    st.rows.resize(rowBytes);
    for (int y = 0; y < h && !st.out->done(y); ++y) {
        // Each row is read before the region test, because libpng decodes in order and rows above
        // the region must still pass through.
        png_read_row(png, st.rows.data(), nullptr);
        if (!st.out->wants(y)) continue;
        premultiply(st.rows.data(), st.argb.data(), st.argb.size());
        st.out->row(y, st.argb.data());
    }
    return true;
}

SurfacePtr decodePng(const std::vector<unsigned char>& bytes, const PictureRegion& region, size_t workBytes) {
    PngState st;
    st.data = &bytes;
    st.region = region;
    st.workBytes = workBytes;
    // pngFailed gets st as its error pointer, so messages reach st.error.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, &pngFailed, &pngWarned);
    if (!png) throw Error("cannot read PNG pictures");
    png_infop info = png_create_info_struct(png);
    // Destroys both libpng structs on every exit, including throws. It holds pointers because the
    // destroy call takes them by address and info may be null.
    struct Done {
        png_structp* png;
        png_infop* info;
        ~Done() { png_destroy_read_struct(png, info, nullptr); }
    } done{&png, &info};
    if (!info) throw Error("cannot read PNG pictures");
    // The libpng message, if any, is added to the error.
    if (!readPng(png, info, st)) throw Error("broken PNG picture" + (st.error.empty() ? std::string() : ": " + st.error));
    // Only reached when readPng returned true, which means the Shrinker was made.
    return st.out->finish();
}

// Only the first four bytes are tested; pngSize checks the rest of the header.
bool isPng(const std::vector<unsigned char>& b) {
    return b.size() > 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

// Width and height from a PNG's header chunk; a file whose signature is followed by anything but
// an intact header chunk (13 bytes and their checksum) is a broken picture, whatever sizes its
// bytes would make.
void pngSize(const std::vector<unsigned char>& b, long long& w, long long& h) {
    // The signature, then the header chunk's length 13 and its type.
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 16 + 13 + 4 = 33 bytes.
    constexpr size_t kChunkEnd = sizeof signature + 13 + 4;   // the header's data and its CRC
    if (b.size() < kChunkEnd || !std::equal(std::begin(signature), std::end(signature), b.begin()))
        throw Error("broken PNG picture");
    const auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    // The CRC covers the chunk type and data, bytes 12 to 28, and is stored at 29.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), b.data() + 12, 4 + 13);
    if (crc != be32(sizeof signature + 13)) throw Error("broken PNG picture");
    // Big-endian width at 16 and height at 20.
    w = be32(16);
    h = be32(20);
    // Sizes above 2^31 - 1 are refused.
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) throw Error("broken PNG picture");
}

bool isBmp(const std::vector<unsigned char>& b) { return b.size() > 2 && b[0] == 'B' && b[1] == 'M'; }

}  // namespace

// Each folder is tried in order. A relative name is joined to the folder, while an absolute one is
// used as given. canonical resolves links and "..", so a link leading elsewhere counts as outside.
// The first folder where the file exists inside it wins.
fs::path resolvePictureFile(const std::string& name, const std::vector<fs::path>& folders) {
    if (name.empty()) throw Error("no picture file named");
    const fs::path given(name);
    bool outside = false;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::path root = fs::weakly_canonical(folder, ec);
        // Folders that cannot be resolved are skipped.
        if (ec || root.empty()) continue;
        const fs::path real = fs::canonical(given.is_absolute() ? given : folder / given, ec);
        // The file does not exist here, so the next folder is tried.
        if (ec) continue;
        if (!inside(real, root)) {
            // Remembered so that the error says outside rather than not found.
            outside = true;
            continue;
        }
        // A match that is not a regular file ends the search with an error.
        if (!fs::is_regular_file(real, ec)) throw Error(name + " is not a regular file");
        // On error file_size returns the largest value, so that case is reported as too large too.
        if (fs::file_size(real, ec) > kMaxPictureBytes)
            throw Error(name + " is larger than " + std::to_string(kMaxPictureBytes >> 20) + " MB");
        return real;
    }
    if (outside) throw Error(name + " lies outside the picture folders");
    throw Error("cannot find " + name + (folders.empty() ? " (no picture folders allowed)" : ""));
}

std::vector<unsigned char> readPictureFile(const fs::path& file) {
    Fd f;
    // O_NONBLOCK keeps opening a FIFO or device from blocking before fstat rejects it.
    f.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) throw Error("cannot read " + file.string());
    struct stat st {};
    // fstat checks the opened descriptor, so the file tested is the one read.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Error(file.string() + " is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxPictureBytes)
        throw Error(file.string() + " is larger than " + std::to_string(kMaxPictureBytes >> 20) + " MB");
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // Reads until full or end of file. A file that shrank yields fewer bytes; growth past the stat
    // size is not read.
    while (done < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) throw Error("cannot read " + file.string());
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// The third field is true only for JPEG. JPEG is tried first, whatever the other signatures would
// say.
PictureSize pictureSize(const std::vector<unsigned char>& bytes) {
    int w = 0, h = 0;
    if (jpegSize(bytes, w, h)) {
        checkPixels(w, h);
        return {w, h, true};
    }
    if (isPng(bytes)) {
        long long w64 = 0, h64 = 0;
        pngSize(bytes, w64, h64);
        checkPixels(w64, h64);
        return {static_cast<int>(w64), static_cast<int>(h64), false};
    }
    if (isBmp(bytes)) {
        const BmpHeader b = bmpHeader(bytes);
        // bmpHeader has already checked the pixel count.
        return {static_cast<int>(b.w), static_cast<int>(b.h), false};
    }
    throw Error("no JPEG, PNG or bitmap picture");
}

SurfacePtr decodePicture(const std::vector<unsigned char>& bytes, const PictureRegion& region, size_t workBytes) {
    int w = 0, h = 0;
    if (jpegSize(bytes, w, h)) {
        checkPixels(w, h);
        // The surface stands for the whole picture; its pixels are never drawn, only its size
        // places the embedded bytes (and a large one costs cairo time and memory).
        const PictureRegion r = regionOf(region.empty() ? region : PictureRegion{0, 0, w, h, region.outWidth, region.outHeight}, w, h);
        SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.outWidth, r.outHeight));
        // The copy passes to cairo only if attaching succeeds; otherwise unique_ptr frees it.
        auto copy = std::make_unique<std::vector<unsigned char>>(bytes);
        auto* raw = copy.get();
        if (cairo_surface_set_mime_data(s.get(), CAIRO_MIME_TYPE_JPEG, raw->data(), raw->size(),
                                        [](void* p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                        raw) == CAIRO_STATUS_SUCCESS)
            copy.release();   // cairo owns the copy now
        return s;
    }
    if (isPng(bytes)) {
        // Checks the header chunk and pixel count before libpng runs; the size itself is not used.
        pictureSize(bytes);
        return decodePng(bytes, region, workBytes);
    }
    if (isBmp(bytes)) return decodeBmp(bytes, region);
    throw Error("no JPEG, PNG or bitmap picture");
}

// Pixel memory as stride times height, plus any attached JPEG bytes. Without mime data, length
// stays 0.
size_t decodedBytes(cairo_surface_t* s) {
    const unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    cairo_surface_get_mime_data(s, CAIRO_MIME_TYPE_JPEG, &jpeg, &length);
    return static_cast<size_t>(cairo_image_surface_get_stride(s)) * static_cast<size_t>(cairo_image_surface_get_height(s)) + length;
}

}  // namespace report
