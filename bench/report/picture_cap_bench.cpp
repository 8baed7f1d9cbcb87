// Pictures of many pixels printed small: a layout with N different PNGs of 7000 x 7000 pixels
// (under the limit of 50 million of one picture; a few hundred kilobytes each as files), each in a
// box of 5 cm, printed to PDF. Prints the process's peak memory (RSS) and CPU time before and
// after, and what the engine counted for the decoded pictures against the memory cap. With
// "pages", each picture fills a page of its own (beyond the cap, the pictures of earlier pages
// make room); with "jpeg", the pictures are JPEGs, embedded as they are.
//
//   build/bench/report/picture_cap_bench [count=10] [pixels=7000] [box-mm=50] [one|pages|jpeg] [cap-mb=256]

#include "platform/report/report.h"
#include "unit/report/picture_files.h"

#include <png.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Written a row at a time, so that making the files costs the bench no memory.
void writePng(const fs::path& file, int size, int shade) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "wb"), std::fclose);
    if (!f) std::exit(1);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::exit(1);
    png_init_io(png, f.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(static_cast<size_t>(size) * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &row[static_cast<size_t>(x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / size);
            p[1] = static_cast<unsigned char>(y * 255 / size);
            p[2] = static_cast<unsigned char>(shade * 20 + ((x / 500 + y / 500) % 2) * 60);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10;
    const int pixels = argc > 2 ? std::atoi(argv[2]) : 7000;
    const double boxMm = argc > 3 ? std::atof(argv[3]) : 50;
    const std::string mode = argc > 4 ? argv[4] : "one";
    const bool pages = mode == "pages", jpeg = mode == "jpeg";
    const std::string ext = jpeg ? ".jpg" : ".png";
    char tmpl[] = "/tmp/picture-cap-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::string objects;
    uintmax_t fileBytes = 0;
    const int box = static_cast<int>(boxMm / 25.4 * 96);
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i + 1) + ext;
        if (jpeg) reporttest::writeJpeg(dir / name, pixels, pixels, static_cast<unsigned char>(i * 20));
        else writePng(dir / name, pixels, i);
        fileBytes += fs::file_size(dir / name);
        objects += "<TfrxPictureView Name=\"Pic" + std::to_string(i) + "\" Left=\"" + std::to_string((i % 3) * (box + 10)) +
                   "\" Top=\"" + std::to_string((i / 3) * (box + 10)) + "\" Width=\"" + std::to_string(box) + "\" Height=\"" +
                   std::to_string(box) + "\" FileLink=\"" + name + "\"/>";
    }
    const long before = peakKilobytes();
    const double cpuBefore = cpuSeconds();
    report::Report r;
    r.setPictureFolders({dir});
    if (argc > 5) {
        report::Limits limits;
        limits.maxMegabytes = static_cast<size_t>(std::atol(argv[5]));
        r.setLimits(limits);
    }
    if (pages)
        objects = "<TfrxPictureView Name=\"Pic\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1000\" FileLink=\"p[Line#]" + ext + "\"/>";
    const std::string band = pages ? "<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"1020\" Width=\"718\" RowCount=\"" +
                                         std::to_string(count) + "\">" + objects + "</TfrxMasterData>"
                                   : "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"1000\" Width=\"718\">" + objects +
                                         "</TfrxReportTitle>";
    r.loadFromString("<TfrxReport><TfrxReportPage Name=\"P\">" + band + "</TfrxReportPage></TfrxReport>");
    std::string outcome = "printed";
    try {
        r.prepare();
        r.exportToPdf(dir / "pictures.pdf");
    } catch (const report::Error& e) {
        outcome = e.what();
    }
    std::error_code ec;
    const auto pdfBytes = fs::exists(dir / "pictures.pdf") ? fs::file_size(dir / "pictures.pdf") : 0;
    std::printf("%d %s pictures of %d x %d pixels (%.0f KB a file) %s: %s (%d pages)\n", count, jpeg ? "JPEG" : "PNG", pixels, pixels,
                static_cast<double>(fileBytes) / count / 1024,
                pages ? "each filling a page" : ("in boxes of " + std::to_string(static_cast<int>(boxMm)) + " mm").c_str(),
                outcome.c_str(), r.preparedPageCount());
    std::printf("peak RSS %.0f MB before the print, %.0f MB after; CPU %.2f s; PDF %.1f MB\n", before / 1024.0,
                peakKilobytes() / 1024.0, cpuSeconds() - cpuBefore, static_cast<double>(pdfBytes) / (1 << 20));
    std::printf("decoded pictures held at most %.1f MB (counted against the cap of %zu MB)\n",
                static_cast<double>(r.exportPictureBytes()) / (1 << 20), r.limits().maxMegabytes);
    if (!std::getenv("PICTURE_CAP_KEEP")) fs::remove_all(dir, ec);
    else std::printf("files kept in %s\n", dir.c_str());
    return 0;
}
