#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/embedded/persistence/delta.h"
#include "host/platform.h"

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
    throw Error(ErrorCode::Library, std::string(what) + ": " + ZSTD_getErrorName(result));
}

// The window must reach from the end of the data back to the start of the reference.
int windowLogFor(std::size_t bytes) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < ZSTD_WINDOWLOG_MAX && (std::size_t{1} << log) < bytes) ++log;
  return log;
}

}  // namespace

bool compactionAvailable() { return true; }

namespace {

std::string compactOne(std::string_view data, std::string_view reference) {
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> c(ZSTD_createCCtx());
  if (!c) throw Error(ErrorCode::Library, "compressing a history copy: out of memory");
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

std::string expandOne(std::string_view compact, std::string_view reference, std::size_t size) {
  std::unique_ptr<ZSTD_DCtx, FreeDCtx> d(ZSTD_createDCtx());
  if (!d) throw Error(ErrorCode::Library, "out of memory");
  check(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX), "zstd");
  if (!reference.empty())
    check(ZSTD_DCtx_refPrefix(d.get(), reference.data(), reference.size()), "zstd");
  const unsigned long long content = ZSTD_getFrameContentSize(compact.data(), compact.size());
  if (content == ZSTD_CONTENTSIZE_ERROR || content != size)
    throw Error(ErrorCode::Format, "it is not the compressed copy the host wrote");
  std::string out(size, '\0');
  std::size_t n =
      ZSTD_decompressDCtx(d.get(), out.data(), out.size(), compact.data(), compact.size());
  if (ZSTD_isError(n))
    throw Error(ErrorCode::Format, std::string("it does not expand: ") + ZSTD_getErrorName(n));
  if (n != size) throw Error(ErrorCode::Format, "it expands to another size than the host wrote");
  return out;
}

// A large copy goes in parts, each compressed against the part of the reference where it
// stands in proportion, with room either side, on threads of its own: the matcher's work
// is then shared out, and parts of two states alike still find each other.
constexpr char kMagic[8] = {'s', 'w', 'p', 'a', 'r', 't', 's', '1'};
constexpr std::size_t kPartBytes = std::size_t{4} << 20;

struct Part {
  std::uint64_t refStart, refLength, dataLength, packedLength;
};

void put(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint64_t get(std::string_view in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}

// Runs job(i) for i < n on as many threads as the process has cores, at most two: each
// holds a matcher's tables, and the write-back that compresses should take no more
// memory than the run before it. Rethrows the first failure.
template <class Job>
void onThreads(std::size_t n, const Job& job, std::size_t most = 2) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failed;
  std::atomic<bool> stop{false};
  auto work = [&] {
    for (std::size_t i; !stop && (i = next++) < n;) try {
        job(i);
      } catch (...) {
        if (!stop.exchange(true)) failed = std::current_exception();
      }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>({n, most, platform::usableCores()});
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

// Where each part of `dataSize` bytes stands in a reference of `referenceSize`.
std::vector<Part> partsFor(std::size_t dataSize, std::size_t referenceSize, std::size_t n) {
  const std::size_t length = (dataSize + n - 1) / n;
  const double scale = static_cast<double>(referenceSize) / static_cast<double>(dataSize);
  std::vector<Part> parts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t start = i * length, end = std::min(dataSize, start + length);
    const double margin = static_cast<double>(length) / 2;
    const double from = std::max(0.0, static_cast<double>(start) * scale - margin);
    const double to =
        std::min(static_cast<double>(referenceSize), static_cast<double>(end) * scale + margin);
    parts[i] = {static_cast<std::uint64_t>(from),
                static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from), end - start, 0};
  }
  return parts;
}

std::string joined(const std::vector<Part>& parts, const std::vector<std::string>& packed) {
  std::string out(kMagic, sizeof kMagic);
  put(out, parts.size());
  for (const Part& p : parts) {
    put(out, p.refStart);
    put(out, p.refLength);
    put(out, p.dataLength);
    put(out, p.packedLength);
  }
  for (const std::string& p : packed) out += p;
  return out;
}

std::string readRange(const std::filesystem::path& file, std::uint64_t at, std::uint64_t length) {
  std::ifstream in(file, std::ios::binary);
  std::string out(length, '\0');
  if (!in.seekg(static_cast<std::streamoff>(at)) ||
      !in.read(out.data(), static_cast<std::streamsize>(length)))
    throw Error(ErrorCode::File, "cannot read " + file.string());
  return out;
}

}  // namespace

std::string compactAgainst(std::string_view data, std::string_view reference) {
  if (reference.empty() || data.size() < 8 * kPartBytes) return compactOne(data, reference);
  std::vector<Part> parts =
      partsFor(data.size(), reference.size(), std::min<std::size_t>(16, data.size() / kPartBytes));
  std::vector<std::string> packed(parts.size());
  std::vector<std::size_t> starts(parts.size());
  for (std::size_t i = 1; i < parts.size(); ++i)
    starts[i] = starts[i - 1] + parts[i - 1].dataLength;
  onThreads(parts.size(), [&](std::size_t i) {
    packed[i] = compactOne(data.substr(starts[i], parts[i].dataLength),
                           reference.substr(parts[i].refStart, parts[i].refLength));
    parts[i].packedLength = packed[i].size();
  });
  return joined(parts, packed);
}

std::string compactFiles(const std::filesystem::path& data,
                         const std::filesystem::path& reference) {
  const std::uint64_t dataSize = std::filesystem::file_size(data);
  const std::uint64_t referenceSize = reference.empty() ? 0 : std::filesystem::file_size(reference);
  if (referenceSize == 0 || dataSize < 2 * kPartBytes)
    return compactOne(readRange(data, 0, dataSize),
                      referenceSize ? readRange(reference, 0, referenceSize) : std::string());
  // Parts of at most 4 MB, each with its stretch of the reference read when it is
  // compressed: a copy of 10 MB then takes some 16 MB, not both states whole and more.
  std::vector<Part> parts =
      partsFor(dataSize, referenceSize,
               std::min<std::uint64_t>(64, (dataSize + kPartBytes - 1) / kPartBytes));
  std::vector<std::string> packed(parts.size());
  std::vector<std::uint64_t> starts(parts.size());
  for (std::size_t i = 1; i < parts.size(); ++i)
    starts[i] = starts[i - 1] + parts[i - 1].dataLength;
  onThreads(
      parts.size(),
      [&](std::size_t i) {
        packed[i] = compactOne(readRange(data, starts[i], parts[i].dataLength),
                               readRange(reference, parts[i].refStart, parts[i].refLength));
        parts[i].packedLength = packed[i].size();
      },
      dataSize >= 8 * kPartBytes ? 2 : 1);
  return joined(parts, packed);
}

std::string expandAgainst(std::string_view compact, std::string_view reference, std::size_t size) {
  if (compact.size() < sizeof kMagic || std::memcmp(compact.data(), kMagic, sizeof kMagic) != 0)
    return expandOne(compact, reference, size);
  const auto damaged = [] {
    return Error(ErrorCode::Format, "it is not the compressed copy the host wrote");
  };
  if (compact.size() < 16) throw damaged();
  const std::uint64_t n = get(compact, 8);
  if (n == 0 || n > 1024 || compact.size() < 16 + n * 32) throw damaged();
  std::vector<Part> parts(n);
  std::vector<std::size_t> packedAt(n), dataAt(n);
  std::size_t packed = 16 + n * 32, total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 16 + i * 32;
    parts[i] = {get(compact, at), get(compact, at + 8), get(compact, at + 16),
                get(compact, at + 24)};
    if (parts[i].refStart > reference.size() ||
        parts[i].refLength > reference.size() - parts[i].refStart ||
        parts[i].packedLength > compact.size() - packed || parts[i].dataLength > size - total)
      throw damaged();
    packedAt[i] = packed;
    dataAt[i] = total;
    packed += parts[i].packedLength;
    total += parts[i].dataLength;
  }
  if (total != size || packed != compact.size()) throw damaged();
  std::string out(size, '\0');
  onThreads(n, [&](std::size_t i) {
    const std::string piece =
        expandOne(compact.substr(packedAt[i], parts[i].packedLength),
                  reference.substr(parts[i].refStart, parts[i].refLength), parts[i].dataLength);
    std::memcpy(out.data() + dataAt[i], piece.data(), piece.size());
  });
  return out;
}

}  // namespace host::embedded
