// gzip for .sla.gz: the whole file at once, each way.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_shared.h"
#include "host/owned.h"

namespace host::embedded::sla {
namespace {
// A stream that zlib started, ended when it goes.
using Inflating = host::Owned<z_stream, inflateEnd>;
using Deflating = host::Owned<z_stream, deflateEnd>;
}  // namespace

namespace {

[[noreturn]] void damaged(const z_stream& z) {
  throw Error(ErrorCode::Format, "the gzip data is damaged or cut short (zlib: " +
                                     std::string(z.msg ? z.msg : "incomplete") + ")");
}

// Inflates the first gzip stream of `data` into `out` (its `size` bytes), or only counts
// them when `out` is null; stops past `limit`. Returns the inflated size, and where the
// stream ends in `end`.
std::uint64_t inflateStream(std::string_view data, char* out, std::uint64_t size,
                            std::uint64_t limit, std::size_t& end) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw Error(ErrorCode::Format, "cannot start zlib");
  Inflating guard(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
  std::size_t fedTo = z.avail_in;
  static thread_local std::string scratch(1u << 18, '\0');
  std::uint64_t total = 0;
  for (;;) {
    std::uint64_t room = out ? size - total : scratch.size();
    z.next_out = reinterpret_cast<Bytef*>(out ? out + total : scratch.data());
    z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, 1u << 30));
    uInt before = z.avail_out;
    if (z.avail_in == 0 && fedTo < data.size()) {
      std::size_t n = std::min<std::size_t>(data.size() - fedTo, 1u << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fedTo));
      z.avail_in = static_cast<uInt>(n);
      fedTo += n;
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    total += before - z.avail_out;
    if (total > limit) {
      char mb[32];
      std::snprintf(mb, sizeof mb, "%g", static_cast<double>(limit) / (1 << 20));
      throw Error(
          ErrorCode::Format,
          std::string("it inflates to more than ") + mb +
              " MB, the most a .sla.gz may hold (inflatedSizeLimitMegabytes in settings.json)");
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && out && before == 0) damaged(z);  // longer than counted
    if (rc != Z_OK && rc != Z_BUF_ERROR) damaged(z);
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fedTo == data.size()) damaged(z);
  }
  end = fedTo - z.avail_in;
  return total;
}

}  // namespace

std::string gunzip(std::string_view data, std::uint64_t limit, std::size_t* end) {
  // Counted first with no room held, so a stream that inflates past the limit fails
  // before any of it is kept, and the text then takes exactly its size.
  std::size_t streamEnd = 0;
  std::uint64_t size = inflateStream(data, nullptr, 0, limit, streamEnd);
  if (std::string_view rest = data.substr(streamEnd); isGzip(rest))
    throw Error(ErrorCode::Format,
                "a second gzip stream follows the first at byte " + std::to_string(streamEnd) +
                    ", and Scribus reads only the first: decompress the file and compress it "
                    "again (gunzip -c FILE | gzip > NEW.sla.gz)");
  std::string out(static_cast<std::size_t>(size), '\0');
  inflateStream(data, out.data(), size, size, streamEnd);
  if (end) *end = streamEnd;
  return out;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error(ErrorCode::Format, "cannot start zlib");
  Deflating end(&z);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) throw Error(ErrorCode::Format, "zlib could not compress the document");
  out.resize(out.size() - z.avail_out);
  return out;
}

bool isGzip(std::string_view b) {
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f &&
         static_cast<unsigned char>(b[1]) == 0x8b;
}

}  // namespace host::embedded::sla
