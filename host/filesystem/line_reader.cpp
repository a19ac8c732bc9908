#include "host/filesystem/line_reader.h"

#include <algorithm>
#include <cstring>

#include "host/filesystem/platform.h"

namespace host::filesystem {

std::size_t MemorySource::read(char* buffer, std::size_t n) {
  // pos_ never passes the size, so the subtraction cannot wrap; at the end k is 0, which signals
  // the end.
  std::size_t k = std::min(n, bytes_.size() - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, k);
  pos_ += k;
  return k;
}

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::size_t bufferSize,
                       std::size_t maxLineBytes)
    : source_(std::move(source)),
      buffer_(std::max<std::size_t>(bufferSize, 1)),
      maxLine_(maxLineBytes) {}

// Call this only when the buffer is used up, since it overwrites it. Once a read has given 0, eof_
// stops further reads.
bool LineReader::fill() {
  if (eof_) return false;
  pos_ = 0;
  len_ = source_->read(buffer_.data(), buffer_.size());
  if (len_ == 0) eof_ = true;
  return len_ > 0;
}

bool LineReader::atEnd() { return pos_ >= len_ && !fill(); }

std::optional<std::string> LineReader::next() {
  if (atEnd()) return std::nullopt;
  std::string line;
  for (;;) {
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* brk = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
    line.append(begin, begin + std::min<std::size_t>(static_cast<std::size_t>(brk - begin),
                                                     maxLine_ - std::min(maxLine_, line.size())));
    pos_ += static_cast<std::size_t>(brk - begin);
    if (brk != end) {
      char c = *brk;
      ++pos_;
      // The LF of a CR LF may sit at the start of the next buffer.
      if (c == '\r' && !atEnd() && buffer_[pos_] == '\n') ++pos_;
      break;
    }
    if (!fill()) break;
  }
  ++lines_;
  return line;
}

std::u16string decodeListLine(std::string_view bytes, bool firstLine) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  // The mark is cut off before decoding, since an ANSI code page would turn its three bytes into
  // other characters. On shorter lines substr(0, 3) just gives what is there.
  if (firstLine && bytes.substr(0, 3) == bom) return u'\uFEFF' + decodeBytes(bytes.substr(3));
  return decodeBytes(bytes);
}

std::vector<std::u16string> readListLines(std::string_view bytes) {
  LineReader reader(std::make_unique<MemorySource>(std::string(bytes)));
  std::vector<std::u16string> lines;
  while (auto line = reader.next()) lines.push_back(decodeListLine(*line, lines.empty()));
  return lines;
}

}  // namespace host::filesystem
