#include <algorithm>
#include <memory>
#include <stdexcept>

#include "host/embedded/persistence/delta.h"

#define ZSTD_STATIC_LINKING_ONLY  // the long-distance matcher's parameters
#include <zstd.h>

namespace host::embedded {
namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

void check(std::size_t result, const char* what) {
  if (ZSTD_isError(result))
    throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(result));
}

// The window must reach from the end of the data back to the start of the reference.
int windowLogFor(std::size_t bytes) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < ZSTD_WINDOWLOG_MAX && (std::size_t{1} << log) < bytes) ++log;
  return log;
}

}  // namespace

bool compactionAvailable() { return true; }

std::string compactAgainst(std::string_view data, std::string_view reference) {
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> c(ZSTD_createCCtx());
  if (!c) throw std::runtime_error("compressing a history copy: out of memory");
  auto set = [&](ZSTD_cParameter p, int v) {
    check(ZSTD_CCtx_setParameter(c.get(), p, v), "zstd");
  };
  set(ZSTD_c_compressionLevel, 1);
  set(ZSTD_c_checksumFlag, 1);
  if (!reference.empty()) {
    // Two states of a document differ here and there all through: every position goes
    // into the long-distance table (rate 0), whose size follows the reference's (about
    // 2 % of a 10 MB text that changed in every paragraph, at 0.05 s).
    int table = 12;
    while (table < 22 && (std::size_t{1} << (table + 4)) < reference.size()) ++table;
    set(ZSTD_c_windowLog, windowLogFor(reference.size() + data.size()));
    set(ZSTD_c_enableLongDistanceMatching, 1);
    set(ZSTD_c_ldmMinMatch, 16);
    set(ZSTD_c_ldmHashRateLog, 0);
    set(ZSTD_c_ldmHashLog, table);
    check(ZSTD_CCtx_refPrefix(c.get(), reference.data(), reference.size()), "zstd");
  }
  set(ZSTD_c_stableInBuffer, 1);  // the data stays where it is: no copy of it inside
  check(ZSTD_CCtx_setPledgedSrcSize(c.get(), data.size()), "zstd");
  // Room as it is needed: two states alike compress to a few per cent.
  std::string out;
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + std::max<std::size_t>(1 << 16, at / 2));
    ZSTD_outBuffer o{out.data() + at, out.size() - at, 0};
    const std::size_t left = ZSTD_compressStream2(c.get(), &o, &in, ZSTD_e_end);
    check(left, "compressing a history copy");
    out.resize(at + o.pos);
    if (left == 0) return out;
  }
}

std::string expandAgainst(std::string_view compact, std::string_view reference, std::size_t size) {
  std::unique_ptr<ZSTD_DCtx, FreeDCtx> d(ZSTD_createDCtx());
  if (!d) throw std::runtime_error("out of memory");
  check(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX), "zstd");
  if (!reference.empty())
    check(ZSTD_DCtx_refPrefix(d.get(), reference.data(), reference.size()), "zstd");
  const unsigned long long content = ZSTD_getFrameContentSize(compact.data(), compact.size());
  if (content == ZSTD_CONTENTSIZE_ERROR || content != size)
    throw std::runtime_error("it is not the compressed copy the host wrote");
  std::string out(size, '\0');
  std::size_t n =
      ZSTD_decompressDCtx(d.get(), out.data(), out.size(), compact.data(), compact.size());
  if (ZSTD_isError(n))
    throw std::runtime_error(std::string("it does not expand: ") + ZSTD_getErrorName(n));
  if (n != size) throw std::runtime_error("it expands to another size than the host wrote");
  return out;
}

}  // namespace host::embedded
