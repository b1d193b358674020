/*
 * Packs and unpacks strings as gzip members through zlib streams. Compression is one call into a
 * buffer sized beforehand; decompression loops over a fixed chunk, since the output size is not
 * known. After a successful init, each return first ends the stream to free zlib's memory.
 */
#include "offline/gzip.hpp"

#include <zlib.h>

#include <cstring>

namespace norva::offline {

namespace {

// 15 gives the largest window, 32 KiB; adding 16 selects the gzip wrapper instead of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kOsUnknown = 255;

std::string zlib_failure(const z_stream& zs, int rc) {
  if (zs.msg) return zs.msg;
  return zError(rc);
}

}  // namespace

Result<std::string> gzip_compress(std::string_view text) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = deflateInit2(&zs, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return error(std::string("gzip: ") + zError(rc));
  gz_header header;
  std::memset(&header, 0, sizeof header);
  header.os = kOsUnknown;
  // zlib keeps the pointer, so `header` must live until deflate has written it.
  deflateSetHeader(&zs, &header);

  // Asked after the header is set, since the bound counts it; the buffer then has room for a
  // single Z_FINISH call.
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) {
    std::string failure = zlib_failure(zs, rc);
    deflateEnd(&zs);
    return error("gzip: " + failure);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Result<std::string> gzip_decompress(std::string_view bytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = inflateInit2(&zs, kGzipWindowBits);
  if (rc != Z_OK) return error(std::string("gzip: ") + zError(rc));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());

  std::string out;
  char chunk[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Appended before `rc` is tested, because the last bytes can come together with Z_STREAM_END.
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    // No progress and no input left means a truncated member; empty input ends here too.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      inflateEnd(&zs);
      return error("gzip: unexpected end of compressed data");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string failure = zlib_failure(zs, rc);
      inflateEnd(&zs);
      return error("gzip: " + failure);
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace norva::offline
