#include "host/embedded/persistence/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "host/embedded/persistence/platform.h"
#include "host/text.h"

#include <xxhash.h>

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
  void writeDurablePiecesAndCheck(const std::filesystem::path& path, const Pieces& next,
                                  const ReadBack& check) override {
    platform::writeDurablePiecesAndCheck(path, next, check);
  }
};

// A file's bytes as pieces of a block each, for writing them somewhere else.
Pieces piecesOf(const std::filesystem::path& file) {
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (!*in)
    throw Error(ErrorCode::File, "cannot open " + file.string() + ": " + std::strerror(errno));
  return [in, file](std::string& piece) {
    char block[1 << 16];
    in->read(block, sizeof block);
    if (in->bad()) throw Error(ErrorCode::File, "cannot read " + file.string());
    piece.append(block, static_cast<std::size_t>(in->gcount()));
    return in->gcount() > 0;
  };
}

// A path as a shell word, for a command the user can copy.
std::string quoted(const std::filesystem::path& p) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

void FileWriter::writeDurablePieces(const std::filesystem::path& path, const Pieces& next) {
  std::string all, piece;
  while (next(piece)) {
    all += piece;
    // next appends, so the piece must be emptied each time: without this, pieces "ab" and "cd"
    // would be gathered as "ababcd".
    piece.clear();
  }
  writeDurable(path, all);
}

void FileWriter::writeDurablePiecesAndCheck(const std::filesystem::path& path, const Pieces& next,
                                            const ReadBack& check) {
  writeDurablePieces(path, next);
  check(path);
}

void FileWriter::backUp(const std::filesystem::path& original, const std::filesystem::path& backup,
                        const std::filesystem::path& temporary) {
  platform::backUp(original, backup, temporary);
}

void FileWriter::overwriteDurablePieces(const std::filesystem::path& path, const Pieces& next) {
  platform::overwriteDurablePieces(path, next);
}

void FileWriter::remove(const std::filesystem::path& path) { platform::removeDurable(path); }

FileWriter& platformFileWriter() {
  static PlatformWriter w;
  return w;
}

AtomicWrite::AtomicWrite(FileWriter& writer, std::string suffix)
    : writer_(writer), suffix_(std::move(suffix)) {}

AtomicWrite::~AtomicWrite() {
  if (committed_) return;
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing. After a commit that failed
  // part-way, temporaries already renamed are simply not found here, and their targets keep the
  // new contents.
  for (const auto& t : temps_) std::filesystem::remove(t, ec);
}

std::filesystem::path besideFile(const std::filesystem::path& file, std::string_view suffix) {
  // The longest name most file systems allow, in bytes (UTF-16 units on Windows).
  constexpr std::size_t kNameMax = 255;
  const auto name = file.filename().native();
  if (name.size() + suffix.size() <= kNameMax) {
    std::filesystem::path p = file;
    p += std::string(suffix);
    return p;
  }
  // Always the same for the same file, so a leftover one is found again.
  Fingerprint f;
  f.add(
      std::string_view(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(name[0])));
  const std::string hex = f.hex();
  return file.parent_path() / ("." + hex.substr(hex.find(':') + 1) + std::string(suffix));
}

std::filesystem::path AtomicWrite::temporary(const std::filesystem::path& target) {
  std::filesystem::path tmp = besideFile(target, suffix_);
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

void AtomicWrite::add(const std::filesystem::path& target, const Pieces& pieces,
                      const ReadBack& check) {
  if (!check) return add(target, pieces);
  writer_.writeDurablePiecesAndCheck(temporary(target), pieces, check);
}

void AtomicWrite::commit() {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    // Must come before the rename: afterwards the old file, whose attributes are wanted, is no
    // longer at the target path.
    if (keepAttributes_) platform::copyAttributes(targets_[i], temps_[i]);
    writer_.replace(temps_[i], targets_[i]);
  }
  committed_ = true;
}

std::filesystem::path backupOf(const std::filesystem::path& file) {
  return besideFile(file, ".swapwright-backup");
}

// How to put the old bytes back: in place, so the file keeps its links.
std::string putBack(const std::filesystem::path& backup, const std::filesystem::path& file) {
  // The && removes the backup only if the copy succeeded.
  return "cat " + quoted(backup) + " > " + quoted(file) + " && rm " + quoted(backup);
}

std::optional<std::string> cutOffSave(const std::filesystem::path& file) {
  std::filesystem::path backup = backupOf(file);
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling symlink under the backup's name
  // counts as present.
  if (!std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) return std::nullopt;
  return backup.string() +
         " is there, left by a save that was cut off, so the file may be incomplete; the "
         "backup holds the whole file as it was before that save. To go back to it: " +
         putBack(backup, file) + "; to keep the file as it is: rm " + quoted(backup);
}

std::optional<std::string> saveFile(FileWriter& writer, const std::filesystem::path& target,
                                    const Pieces& pieces, const ReadBack& check) {
  const std::string temporarySuffix = ".swapwright-tmp";
  if (std::uint64_t links = platform::linkCount(target); links > 1) {
    // Renaming a new file over one of its names would split it from the others.
    if (!platform::mayWrite(target))
      throw Error(ErrorCode::File,
                  "it has " + std::to_string(links) +
                      " hard links, which only writing it in place keeps, and this "
                      "process may not write it; give it write permission first");
    std::filesystem::path backup = backupOf(target),
                          temporary = besideFile(target, temporarySuffix);
    writer.backUp(target, backup, temporary);
    try {
      writer.overwriteDurablePieces(target, pieces);
      if (check) check(target);  // a file that does not read back goes back as a failed write
    } catch (const std::exception& e) {
      std::string why = e.what();
      try {
        writer.overwriteDurablePieces(target, piecesOf(backup));
        writer.remove(backup);
      } catch (...) {
        throw Error(ErrorCode::File, why + "; the file may be incomplete: " + backup.string() +
                                         " holds it as it was (" + putBack(backup, target) + ")");
      }
      throw Error(ErrorCode::File, why + "; the file is as it was");
    }
    try {
      writer.remove(backup);
    } catch (const std::exception& e) {
      return std::string("its backup could not be removed (") + e.what() + "); remove " +
             backup.string() + " now that the file is saved";
    }
    return std::nullopt;
  }
  AtomicWrite file(writer, temporarySuffix);
  file.keepAttributes();
  file.add(target, pieces, check);
  file.commit();
  return std::nullopt;
}

// XXH3's state is large and aligned: held apart, so that a fingerprint moves cheaply.
struct Fingerprint::State {
  bool legacy = false;
  std::uint64_t fnv = 0xcbf29ce484222325ULL;
  XXH3_state_t* xxh = nullptr;
  explicit State(bool old) : legacy(old) {
    if (legacy) return;
    xxh = XXH3_createState();
    if (!xxh || XXH3_64bits_reset(xxh) != XXH_OK) throw std::bad_alloc();
  }
  // Duplicates the running hash, so the copy and the original can each take further bytes
  // independently.
  State(const State& o) : legacy(o.legacy), fnv(o.fnv) {
    if (legacy) return;
    xxh = XXH3_createState();
    if (!xxh) throw std::bad_alloc();
    XXH3_copyState(xxh, o.xxh);
  }
  State& operator=(const State&) = delete;
  ~State() { XXH3_freeState(xxh); }
};

Fingerprint::Fingerprint(bool legacy) : state_(std::make_unique<State>(legacy)) {}
Fingerprint::Fingerprint(const Fingerprint& other)
    : size(other.size), state_(std::make_unique<State>(*other.state_)) {}
Fingerprint& Fingerprint::operator=(const Fingerprint& other) {
  if (this != &other) {
    // The new state is built before anything changes, so a failed allocation leaves this
    // fingerprint as it was.
    state_ = std::make_unique<State>(*other.state_);
    size = other.size;
  }
  return *this;
}
// Defaulted here because State is incomplete in the header. Moving takes the state away: a
// moved-from fingerprint may be assigned to or destroyed, but add(), hex() and copying need a
// state.
Fingerprint::Fingerprint(Fingerprint&&) noexcept = default;
Fingerprint& Fingerprint::operator=(Fingerprint&&) noexcept = default;
Fingerprint::~Fingerprint() = default;

void Fingerprint::add(std::string_view bytes) {
  size += bytes.size();
  if (!state_->legacy) {
    XXH3_64bits_update(state_->xxh, bytes.data(), bytes.size());
    return;
  }
  std::uint64_t h = state_->fnv;
  // The bytes are taken as unsigned char so that values from 0x80 up are not sign-extended into
  // the high bits. The running value is kept between calls, so how the input is split does not
  // affect the hash.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  state_->fnv = h;
}

std::string Fingerprint::hex() const {
  // The longest result is 5 characters of prefix, 16 digits and the terminator, 22 in all.
  char buf[24];
  if (state_->legacy)
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(state_->fnv));
  else
    std::snprintf(buf, sizeof buf, "xxh3:%016llx",
                  static_cast<unsigned long long>(XXH3_64bits_digest(state_->xxh)));
  return buf;
}

bool isLegacyHash(std::string_view recorded) {
  // Only lowercase digits match, as hex() prints them. An XXH3 record is 21 characters long, so it
  // fails on length alone.
  return recorded.size() == 16 && recorded.find_first_not_of("0123456789abcdef") == recorded.npos;
}

std::optional<Fingerprint> fingerprintFile(const std::filesystem::path& file, bool legacy) {
  if (notARegularFile(file)) return std::nullopt;  // a FIFO would wait for a writer forever
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Fingerprint f(legacy);
  std::string block(1 << 16, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    f.add(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return std::nullopt;
  return f;
}

}  // namespace host::embedded
