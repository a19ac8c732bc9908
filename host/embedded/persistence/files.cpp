#include "host/embedded/persistence/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host/embedded/persistence/platform.h"

namespace host::embedded {
namespace {

class PlatformWriter final : public FileWriter {
 public:
  void writeDurable(const std::filesystem::path& path, std::string_view data) override {
    platform::writeDurable(path, data);
  }
  void replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    platform::replaceFile(from, to);
  }
  void writeDurablePieces(const std::filesystem::path& path, const Pieces& next) override {
    platform::writeDurablePieces(path, next);
  }
};

}  // namespace

void FileWriter::writeDurablePieces(const std::filesystem::path& path, const Pieces& next) {
  std::string all, piece;
  while (next(piece)) {
    all += piece;
    piece.clear();
  }
  writeDurable(path, all);
}

FileWriter& platformFileWriter() {
  static PlatformWriter w;
  return w;
}

AtomicWrite::AtomicWrite(FileWriter& writer, std::string suffix)
    : writer_(writer), suffix_(std::move(suffix)) {}

AtomicWrite::~AtomicWrite() {
  if (committed_) return;
  std::error_code ec;
  for (const auto& t : temps_) std::filesystem::remove(t, ec);
}

std::filesystem::path AtomicWrite::temporary(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp += suffix_;
  targets_.push_back(target);
  temps_.push_back(tmp);
  return tmp;
}

void AtomicWrite::add(const std::filesystem::path& target, std::string_view bytes) {
  writer_.writeDurable(temporary(target), bytes);
}

void AtomicWrite::add(const std::filesystem::path& target, const Pieces& pieces) {
  writer_.writeDurablePieces(temporary(target), pieces);
}

void AtomicWrite::commit() {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (keepAttributes_) platform::copyAttributes(targets_[i], temps_[i]);
    writer_.replace(temps_[i], targets_[i]);
  }
  committed_ = true;
}

void Fingerprint::add(std::string_view bytes) {
  size += bytes.size();
  std::uint64_t h = hash;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  hash = h;
}

std::string Fingerprint::hex() const {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
  return buf;
}

std::optional<Fingerprint> fingerprintFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Fingerprint f;
  std::string block(1 << 16, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    f.add(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return std::nullopt;
  return f;
}

std::string readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The operating system's reason (no such file, permission denied), from the failed open.
  if (!in) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  // One read into a buffer of the file's size: through a string stream a document's
  // bytes were held three times over (the stream's doubling buffer, then its copy).
  std::string bytes;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.clear();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  char more[1 << 14];  // whatever the size did not tell (a file still growing)
  while (in.read(more, sizeof more) || in.gcount() > 0)
    bytes.append(more, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

std::string pathText(const std::filesystem::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path pathFromText(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace host::embedded
