#pragma once
// Picture files for the report tests, written where a test wants them.

#include <jpeglib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace reporttest {

// A JPEG of w x h pixels (red and green gradients over the given blue), written to the file; its bytes.
inline std::vector<unsigned char> writeJpeg(const std::filesystem::path& file, int w, int h, unsigned char blue = 128) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x) {
            row[x * 3] = static_cast<unsigned char>(x * 255 / w);
            row[x * 3 + 1] = static_cast<unsigned char>(c.next_scanline * 255 / h);
            row[x * 3 + 2] = blue;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<unsigned char> bytes(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace reporttest
