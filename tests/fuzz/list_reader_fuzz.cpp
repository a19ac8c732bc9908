// The list reader on any bytes: a stream with a small buffer gives the same lines as
// a plain split at CR LF, LF and lone CR, wherever the buffer boundaries fall; each
// line decodes, classifies and splits into fields without surprises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/list_format.h"
#include "host/filesystem/line_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> referenceLines(std::string_view b) {
  std::vector<std::string> lines;
  std::string cur;
  bool pending = false;  // bytes since the last break
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] == '\r' || b[i] == '\n') {
      lines.push_back(cur);
      cur.clear();
      pending = false;
      if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
    } else {
      cur += b[i];
      pending = true;
    }
  }
  if (pending) lines.push_back(cur);
  return lines;
}

bool startsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the stream's buffer size, so line breaks (a CR LF above
  // all) straddle buffer boundaries.
  std::size_t bufferSize = 1 + data[0] % 16;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<std::string> expected = referenceLines(bytes);
  host::filesystem::LineReader reader(
      std::make_unique<host::filesystem::MemorySource>(std::string(bytes)), bufferSize);
  std::vector<std::string> got;
  while (!reader.atEnd()) {
    auto line = reader.next();
    check(line.has_value());
    got.push_back(*line);
  }
  check(!reader.next().has_value());
  check(got == expected);
  check(reader.linesRead() == got.size());

  const std::vector<std::u16string> decoded = host::filesystem::readListLines(bytes);
  check(decoded.size() == got.size());

  for (std::size_t i = 0; i < got.size(); ++i) {
    std::u16string line = host::filesystem::decodeListLine(got[i], i == 0);
    check(line == decoded[i]);
    check(line.find(u'\r') == std::u16string::npos && line.find(u'\n') == std::u16string::npos);

    check(engine::isQueryLine(line) ==
          (startsWith(line, u"text") || startsWith(line, u"grep") || startsWith(line, u"glyph")));
    auto pieces = engine::splitAtTabs(line);
    std::size_t tabs = 0;
    for (char16_t c : line) tabs += c == u'\t';
    check(pieces.size() == tabs + 1);
    std::u16string joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k) joined += u'\t';
      joined += pieces[k];
    }
    check(joined == line);
    try {
      engine::QueryFields f = engine::queryFields(line);
      check(pieces.size() >= 4);
      check(f.kind == pieces[0] && f.findPreferences == pieces[1] &&
            f.changePreferences == pieces[2] && f.options == pieces[3]);
      (void)engine::kindOf(f.kind);
    } catch (const engine::FormatError&) {
      check(pieces.size() < 4);
    }
  }
  return 0;
}
