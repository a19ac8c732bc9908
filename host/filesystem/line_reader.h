#pragma once
/// Reading a list file line by line, without holding more than one buffer of it.
///
///   LineReader r(std::make_unique<MemorySource>("text\ta\tb\tc\r\nnote"));
///   r.next();  // "text\ta\tb\tc"
///   r.next();  // "note" (a last line without a break is still a line)
///   r.atEnd(); // true
///
/// A line ends at CR LF, at LF, or at a lone CR (lists saved by old editors that
/// end lines with CR alone still read as lines, not as one long line).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::filesystem {

/// Where the bytes come from. read() fills up to n bytes and returns how many it
/// gave, 0 at the end; a read error throws host::Failure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
};

/// Bytes held in memory (tests, fuzzing).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t n) override;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

/// The most bytes of one line a reader keeps: of a longer line it gives these first bytes
/// and passes over the rest without holding it, so that a line of gigabytes costs no more
/// memory than this. A query line longer than the tool takes (1,048,576 characters, which
/// are never more than three bytes each) is still longer than that once cut.
constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

class LineReader {
 public:
  explicit LineReader(std::unique_ptr<ByteSource> source, std::size_t bufferSize = 64 * 1024,
                      std::size_t maxLineBytes = kMaxLineBytes);
  /// True once no line is left (reads ahead at most one buffer).
  bool atEnd();
  /// The next line's bytes without its line break; nullopt at the end.
  std::optional<std::string> next();
  /// Lines handed out so far.
  std::size_t linesRead() const { return lines_; }

 private:
  bool fill();
  std::unique_ptr<ByteSource> source_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0, lines_ = 0, maxLine_;
  bool eof_ = false;
};

/// One line's bytes as text: the platform's list decoding (see decodeBytes), with a
/// UTF-8 byte-order mark at the start of the first line kept as U+FEFF on every platform.
std::u16string decodeListLine(std::string_view bytes, bool firstLine);

/// A whole buffer split and decoded the way a list file stream reads it.
std::vector<std::u16string> readListLines(std::string_view bytes);

}  // namespace host::filesystem
