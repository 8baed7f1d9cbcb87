/*
 * Chooses a response coding from the Accept-Encoding header and compresses bodies with zlib. Each
 * thread keeps one deflate state for the gzip format and one for the zlib format, reset between
 * calls and rebuilt only when the level changes.
 */
#include "platform/web/http/compression.h"

#include <zlib.h>

#include <stdexcept>

namespace web {

Encoding chooseEncoding(std::string_view accept) {
    auto has = [&](std::string_view token) {
        size_t pos = 0;
        // Tries every occurrence, since an early match inside a longer word must not end the
        // search.
        while ((pos = accept.find(token, pos)) != std::string_view::npos) {
            size_t end = pos + token.size();
            bool startOk = pos == 0 || accept[pos - 1] == ' ' || accept[pos - 1] == ',';
            // The token must stand alone, so "xgzip" or "gzipped" does not count, while "gzip;q=1"
            // and "gzip, br" do.
            bool endOk = end == accept.size() || accept[end] == ',' || accept[end] == ';' || accept[end] == ' ';
            if (startOk && endOk) {
                // "gzip;q=0" refuses the coding
                std::string_view rest = accept.substr(end);
                size_t comma = rest.find(',');
                std::string_view params = rest.substr(0, comma);
                // Only the parameters before the next comma count. For example "gzip;q=0" is
                // refused and "gzip;q=0.5" is accepted.
                if (params.find("q=0") != std::string_view::npos && params.find("q=0.") == std::string_view::npos)
                    return false;
                return true;
            }
            pos = end;
        }
        return false;
    };
    // gzip wins whenever both are accepted, whatever their order or weights.
    if (has("gzip")) return Encoding::Gzip;
    if (has("deflate")) return Encoding::Deflate;
    return Encoding::Identity;
}

namespace {
// One deflate state per thread and format, reset between responses instead of set up anew.
struct Deflater {
    z_stream zs{};
    int level = -1;
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&zs);
    }
    z_stream& get(int bits, int lvl) {
        // zlib keeps the level inside the state, so a different level needs a new state and a
        // reset is not enough.
        if (ready && level != lvl) {
            deflateEnd(&zs);
            ready = false;
        }
        if (!ready) {
            zs = z_stream{};
            if (deflateInit2(&zs, lvl, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("deflateInit2 failed");
            ready = true;
            level = lvl;
        } else {
            deflateReset(&zs);
        }
        return zs;
    }
};
}  // namespace

std::string_view compressInto(std::string& buffer, std::string_view data, Encoding encoding, int level) {
    if (encoding == Encoding::Identity) {
        buffer.assign(data);
        return buffer;
    }
    thread_local Deflater gzip, zlib;
    bool gz = encoding == Encoding::Gzip;
    // Window bits 15 plus 16 make zlib write a gzip header and trailer, while plain 15 gives the
    // zlib wrapper.
    z_stream& zs = gz ? gzip.get(15 + 16, level) : zlib.get(15, level);
    // One deflate call with Z_FINISH must finish the stream, so the buffer is sized from
    // deflateBound with a margin.
    const size_t bound = deflateBound(&zs, static_cast<uLong>(data.size())) + 32;
    // The buffer only grows, so a caller reusing it keeps the largest room seen.
    if (buffer.size() < bound) buffer.resize(bound);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zs.avail_out = static_cast<uInt>(buffer.size());
    int rc = deflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    // deflateReset sets total_out back to zero, so it counts only this response's bytes.
    return std::string_view(buffer.data(), zs.total_out);
}

std::string compress(std::string_view data, Encoding encoding, int level) {
    if (encoding == Encoding::Identity) return std::string(data);
    std::string room;
    // The copy keeps only the compressed bytes and not the spare room at the buffer's end.
    return std::string(compressInto(room, data, encoding, level));  // the result alone, not the room
}

const char* encodingName(Encoding e) {
    switch (e) {
        case Encoding::Gzip: return "gzip";
        case Encoding::Deflate: return "deflate";
        default: return "identity";
    }
}

bool compressible(std::string_view ct) {
    // Matches text/ by prefix and the others anywhere in the type, for example application/json or
    // image/svg+xml.
    return ct.rfind("text/", 0) == 0 || ct.find("javascript") != std::string_view::npos ||
           ct.find("json") != std::string_view::npos || ct.find("xml") != std::string_view::npos ||
           ct.find("svg") != std::string_view::npos;
}

}  // namespace web
