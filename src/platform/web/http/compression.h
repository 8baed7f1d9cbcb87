#pragma once
// gzip and deflate (zlib format) of response bodies at level 6.
#include <string>
#include <string_view>

namespace web {

enum class Encoding { Identity, Gzip, Deflate };

// The encoding to use for a response, from the request's Accept-Encoding header.
Encoding chooseEncoding(std::string_view acceptEncoding);
std::string compress(std::string_view data, Encoding encoding, int level = 6);
// The same into a buffer the caller keeps: its memory is reused by the next call (the buffer's
// size is the room, not the result). Returns the compressed bytes, inside the buffer.
std::string_view compressInto(std::string& buffer, std::string_view data, Encoding encoding, int level = 6);
const char* encodingName(Encoding e);
// Text types worth compressing.
bool compressible(std::string_view contentType);

}  // namespace web
