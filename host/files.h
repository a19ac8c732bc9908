#pragma once
/// Whole files read and paths to and from text, for every layer; the writing of files
/// (durable, atomic) is the embedded host's own (host/embedded/persistence/files.h).
///
///   std::string bytes = readWholeFile(path);   // throws, naming the file
///   pathFromText(pathText(p)) == p             // for a name that is UTF-8
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

/// A source of a file's bytes, piece after piece: each call appends the next piece to its
/// argument and returns false when there is none.
using Pieces = std::function<bool(std::string&)>;

/// What `file` is when it is there but not a regular file (followed through links): "X
/// is not a regular file (a FIFO, a device or a socket)", or a folder. Nothing that reads
/// a file opens one of those: a FIFO waits for a writer forever, /dev/zero never ends.
std::optional<std::string> notARegularFile(const std::filesystem::path& file);

/// The whole file; throws std::runtime_error naming it (also for one that is not a
/// regular file, see notARegularFile).
std::string readWholeFile(const std::filesystem::path& file);

/// A file's bytes, held as long as this lives: mapped read-only where the system can, so
/// that they are the system's file cache and not the process's own memory; read whole
/// elsewhere. Only for files nothing rewrites in place (they are replaced by a rename):
/// a mapped file cut short under the mapping cannot be read. A file with more than one
/// name (hard links) is read whole, since it may be written through another.
///
///   FileBytes bytes = FileBytes::map(path);   // throws as readWholeFile does
///   parse(bytes.view()); bytes.forget();      // still readable, from the cache
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string bytes) : owned_(std::move(bytes)) {}
  static FileBytes map(const std::filesystem::path& file);
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view view() const {
    return mapped_ ? std::string_view(static_cast<const char*>(mapped_), mappedSize_) : owned_;
  }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return view().size(); }
  /// Whether the bytes are read from the file's mapping (and so may change under it).
  bool isMapped() const { return mapped_ != nullptr; }
  /// Gives the whole pages of mapped bytes [from, to) back to the system (a no-op for
  /// bytes read whole): a long file read once, then copied through, is not held beside
  /// what was made of it. The bytes stay readable.
  void forget(std::size_t from = 0, std::size_t to = std::string_view::npos) const;

 private:
  std::string owned_;  // the bytes read whole, when not mapped
  void* mapped_ = nullptr;
  std::size_t mappedSize_ = 0;
  void unmap();
};

/// A path as UTF-8 text (session files, messages) and back. The text is always valid
/// UTF-8: a byte of a name that is not shows as U+FFFD, so only pathUnits keeps it.
std::string pathText(const std::filesystem::path& p);
std::filesystem::path pathFromText(const std::string& s);
/// A path as the automation interface's text, every byte kept (see host::fromNativeBytes),
/// and back.
std::u16string pathUnits(const std::filesystem::path& p);
std::filesystem::path pathFromUnits(std::u16string_view units);

}  // namespace host
