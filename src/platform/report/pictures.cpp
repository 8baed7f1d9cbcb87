#include "platform/report/pictures.h"

#include "platform/report/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace report {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& file, const fs::path& folder) {
    auto f = file.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
        if (it->empty() && std::next(it) == folder.end()) break;   // a trailing separator
        if (f == file.end() || *f != *it) return false;
    }
    return true;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

void checkPixels(long long w, long long h) {
    if (w <= 0 || h <= 0) throw Error("picture has no size");
    if (w * h > kMaxPicturePixels)
        throw Error("picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
}

uint32_t le32(const std::vector<unsigned char>& d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 | static_cast<uint32_t>(d[at + 2]) << 16 |
           static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t le16(const std::vector<unsigned char>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// Width and height from a JPEG's start-of-frame marker.
bool jpegSize(const std::vector<unsigned char>& d, int& w, int& h) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t i = 2;
    while (i + 9 < d.size()) {
        if (d[i] != 0xFF) { ++i; continue; }
        const unsigned char m = d[i + 1];
        if (m == 0xFF) { ++i; continue; }
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { i += 2; continue; }
        const size_t len = static_cast<size_t>(d[i + 2]) << 8 | d[i + 3];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            h = d[i + 5] << 8 | d[i + 6];
            w = d[i + 7] << 8 | d[i + 8];
            return w > 0 && h > 0;
        }
        i += 2 + len;
    }
    return false;
}

struct PngReader {
    const std::vector<unsigned char>* data;
    size_t pos = 0;
    static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<PngReader*>(closure);
        if (length > r->data->size() - r->pos) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->pos, length);
        r->pos += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

// The value of a pixel's bits under a channel mask, scaled to 0..255.
unsigned char channel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint64_t max = mask >> shift;
    return static_cast<unsigned char>(static_cast<uint64_t>((pixel & mask) >> shift) * 255 / max);
}

// A Windows bitmap: uncompressed 1, 4, 8, 16, 24 and 32 bits a pixel, bit-field masks.
SurfacePtr decodeBmp(const std::vector<unsigned char>& d) {
    if (d.size() < 26) throw Error("bitmap is cut short");
    const size_t dataAt = le32(d, 10), headerSize = le32(d, 14);
    long long w = 0, h = 0;
    int bpp = 0;
    uint32_t compression = 0, colours = 0;
    size_t paletteEntry = 4;
    if (headerSize == 12) {
        w = le16(d, 18);
        h = le16(d, 20);
        bpp = le16(d, 24);
        paletteEntry = 3;
    } else if (headerSize >= 40 && d.size() >= 14 + 40) {
        w = static_cast<int32_t>(le32(d, 18));
        h = static_cast<int32_t>(le32(d, 22));
        bpp = le16(d, 28);
        compression = le32(d, 30);
        colours = le32(d, 46);
    } else {
        throw Error("bitmap header of an unknown kind");
    }
    const bool topDown = h < 0;
    if (topDown) h = -h;
    checkPixels(w, h);
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (bpp == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
    if (compression == 3 || compression == 6) {   // bit fields: after the header, or within it
        const size_t at = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
        if (d.size() < at + 12) throw Error("bitmap is cut short");
        for (int i = 0; i < 3; ++i) masks[i] = le32(d, at + 4 * static_cast<size_t>(i));
        if (compression == 6 && d.size() >= at + 16) masks[3] = le32(d, at + 12);
    } else if (compression != 0) {
        throw Error("compressed bitmaps (kind " + std::to_string(compression) + ") are not supported");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw Error("bitmaps of " + std::to_string(bpp) + " bits a pixel are not supported");
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        const size_t count = colours ? std::min<size_t>(colours, 256) : (size_t{1} << bpp);
        const size_t at = 14 + headerSize;
        const size_t end = std::min(d.size(), dataAt);
        for (size_t i = 0; i < count && at + i * paletteEntry + 3 <= end; ++i) {
            const size_t p = at + i * paletteEntry;
            palette.push_back(0xFF000000u | static_cast<uint32_t>(d[p + 2]) << 16 | static_cast<uint32_t>(d[p + 1]) << 8 | d[p]);
        }
    }
    const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bpp) + 31) / 32) * 4;
    if (dataAt > d.size() || stride * static_cast<size_t>(h) > d.size() - dataAt) throw Error("bitmap is cut short");
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) throw Error("bitmap too large to draw");
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int outStride = cairo_image_surface_get_stride(s.get());
    for (long long y = 0; y < h; ++y) {
        const unsigned char* row = d.data() + dataAt + stride * static_cast<size_t>(topDown ? y : h - 1 - y);
        auto* px = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * static_cast<size_t>(outStride));
        for (long long x = 0; x < w; ++x) {
            uint32_t argb = 0xFF000000u;
            const size_t xs = static_cast<size_t>(x);
            if (bpp <= 8) {
                const size_t bit = xs * static_cast<size_t>(bpp);
                const unsigned v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                argb = v < palette.size() ? palette[v] : 0xFF000000u;
            } else if (bpp == 24) {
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
                    const uint32_t r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255,
                                   b = (argb & 0xFF) * a / 255;
                    argb = a << 24 | r << 16 | g << 8 | b;
                }
            }
            px[x] = argb;
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

}  // namespace

fs::path resolvePictureFile(const std::string& name, const std::vector<fs::path>& folders) {
    if (name.empty()) throw Error("no picture file named");
    const fs::path given(name);
    bool outside = false;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::path root = fs::weakly_canonical(folder, ec);
        if (ec || root.empty()) continue;
        const fs::path real = fs::canonical(given.is_absolute() ? given : folder / given, ec);
        if (ec) continue;
        if (!inside(real, root)) {
            outside = true;
            continue;
        }
        if (!fs::is_regular_file(real, ec)) throw Error(name + " is not a regular file");
        if (fs::file_size(real, ec) > kMaxPictureBytes)
            throw Error(name + " is larger than " + std::to_string(kMaxPictureBytes >> 20) + " MB");
        return real;
    }
    if (outside) throw Error(name + " lies outside the picture folders");
    throw Error("cannot find " + name + (folders.empty() ? " (no picture folders allowed)" : ""));
}

std::vector<unsigned char> readPictureFile(const fs::path& file) {
    Fd f;
    f.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) throw Error("cannot read " + file.string());
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Error(file.string() + " is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxPictureBytes)
        throw Error(file.string() + " is larger than " + std::to_string(kMaxPictureBytes >> 20) + " MB");
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) throw Error("cannot read " + file.string());
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

SurfacePtr decodePicture(const std::vector<unsigned char>& bytes) {
    int w = 0, h = 0;
    if (jpegSize(bytes, w, h)) {
        checkPixels(w, h);
        SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
        auto copy = std::make_unique<std::vector<unsigned char>>(bytes);
        auto* raw = copy.get();
        if (cairo_surface_set_mime_data(s.get(), CAIRO_MIME_TYPE_JPEG, raw->data(), raw->size(),
                                        [](void* p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                        raw) == CAIRO_STATUS_SUCCESS)
            copy.release();   // cairo owns the copy now
        return s;
    }
    if (bytes.size() > 24 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
        const auto be32 = [&](size_t at) {
            return static_cast<long long>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        };
        checkPixels(be32(16), be32(20));
        PngReader reader{&bytes};
        SurfacePtr s(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
        if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS) return s;
        throw Error("broken PNG picture");
    }
    if (bytes.size() > 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes);
    throw Error("no JPEG, PNG or bitmap picture");
}

}  // namespace report
