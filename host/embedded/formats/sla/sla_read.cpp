// Reading a Scribus document: expat's events to layers, styles, frames and their chains
// of text, and the footnotes reached from them.
#include "host/embedded/formats/sla/sla.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "host/embedded/formats/sla/sla_read.h"
#include "host/embedded/formats/sla/sla_reader.h"
#include "host/embedded/formats/sla/sla_shared.h"
#include "host/text.h"

namespace host::embedded::sla {

const std::string* Attributes::get(std::string_view name) const {
  for (const auto& [n, v] : list)
    if (n == name) return &v;
  return nullptr;
}

const Layer* Document::layer(int number) const {
  for (const Layer& l : layers)
    if (l.number == number) return &l;
  return nullptr;
}

namespace {

// The bodies of the StoryText elements long enough to be read in parts, as a search
// finds them: a span that is no such body (one in a comment, say) is never taken, as the
// parser must first have begun a story just where it begins.
std::vector<std::pair<std::size_t, std::size_t>> longStories(std::string_view bytes,
                                                             const Split& split) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  if (split.parts == 1) return found;
  for (std::size_t at = bytes.find("<StoryText"); at != std::string_view::npos;
       at = bytes.find("<StoryText", at)) {
    std::size_t tagEnd = bytes.find('>', at);
    if (tagEnd == std::string_view::npos) break;
    std::size_t close = bytes.find("</StoryText", tagEnd);
    if (close == std::string_view::npos) break;
    if (bytes[tagEnd - 1] != '/' && close - (tagEnd + 1) >= 2 * split.partBytes)
      found.emplace_back(tagEnd + 1, close);
    at = bytes[tagEnd - 1] == '/' ? tagEnd : close;
  }
  return found;
}

Document readBytes(std::string_view bytes, const Limits& limits, const Split& split,
                   bool& inParts) {
  Reader r;
  r.bytes = bytes;
  r.limits = limits;
  r.names.intern({});  // index 0: no attributes
  Parser parser(XML_ParserCreate("UTF-8"));
  r.attach(parser.get());
  auto fail = [&] {
    if (!r.failure.empty())
      throw Error(ErrorCode::Format, {.line = r.failLine, .column = r.failColumn},
                  r.failure.front());
    unsigned long line = XML_GetCurrentLineNumber(r.parser);
    unsigned long column = XML_GetCurrentColumnNumber(r.parser) + 1;
    // Before its root element, a file is no Scribus document at all (text named .sla).
    throw Error(ErrorCode::Format, {.line = line, .column = column},
                std::string(r.versionChecked ? "" : "not a Scribus document: ") +
                    "not well-formed XML at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + XML_ErrorString(XML_GetErrorCode(r.parser)));
  };
  // A piece at a time: expat then never holds the document whole beside our copy.
  auto feed = [&](std::size_t from, std::size_t to, bool last) {
    constexpr std::size_t kPiece = 1u << 20;
    do {
      std::size_t n = std::min(kPiece, to - from);
      bool end = last && from + n == to;
      if (XML_Parse(r.parser, bytes.data() + from, static_cast<int>(n),
                    end ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
        fail();
      from += n;
    } while (from < to);
  };
  std::size_t at = 0;
  const auto spans = longStories(bytes, split);
  StoryParts parts(bytes, limits, spans, split);
  for (auto [begin, end] : spans) {
    r.planned = begin;
    feed(at, begin, false);
    at = begin;
    if (r.armed && parts.join(r, begin)) {
      // The parser goes on at the end tag, past what the parts read.
      r.shift += end - begin;
      at = end;
      inParts = true;
      if (split.inParts) ++*split.inParts;
    }
    r.armed = false;
  }
  r.planned = std::string_view::npos;
  feed(at, bytes.size(), true);
  if (!r.versionChecked) throw Error(ErrorCode::Format, "not a Scribus document (it is empty)");
  if (!r.failure.empty())
    throw Error(ErrorCode::Format, {.line = r.failLine, .column = r.failColumn}, r.failure.front());

  Document& d = r.doc;
  // 1.4 names the frames of a chain by their places; so do files with no ItemIDs at all.
  assembleStories(d, r.texts, d.version.compare(0, 4, "1.4.") == 0 || !r.anyItemId);

  // Footnotes, reached from the stories that refer to them.
  std::map<std::string, std::size_t> noteOf;
  for (auto& n : r.notes) {
    noteOf.emplace(n.label, d.notes.size());
    d.notes.push_back(std::move(n.story));
  }
  std::vector<bool> noteReached(d.notes.size(), false);
  for (std::size_t si = 0; si < d.stories.size(); ++si) {
    Story& s = d.stories[si];
    for (const auto& m : s.marks) {
      if (s.text[m.at] != kFootnoteReference) continue;
      const std::string* label = d.attributes[m.label].get("label");
      auto it = label ? noteOf.find(*label) : noteOf.end();
      if (it == noteOf.end() || noteReached[it->second]) continue;
      noteReached[it->second] = true;
      s.notes.push_back(it->second);
      Story& n = d.notes[it->second];
      n.layer = s.layer;
      n.hidden = s.hidden;
      n.lockedLayer = s.lockedLayer;
      n.lockedFrame = s.lockedFrame;
    }
  }
  return std::move(r.doc);
}

}  // namespace

Document read(std::string_view file, const Limits& limits) { return read(file, limits, Split{}); }

Document read(std::string_view file, const Limits& limits, const Split& split) {
  std::string inflated;
  bool gz = isGzip(file);
  std::size_t gzipEnd = 0;
  if (gz) inflated = gunzip(file, limits.inflatedBytes, &gzipEnd);
  std::string_view bytes = gz ? std::string_view(inflated) : file;
  bool inParts = false;
  Document d;
  try {
    d = readBytes(bytes, limits, split, inParts);
  } catch (const Error&) {
    // Past a story read in parts expat's lines are not the file's: one reading in one
    // go says where the fault is.
    if (!inParts) throw;
    d = readBytes(bytes, limits, {.parts = 1}, inParts);
  }
  d.gzip = gz;
  d.gzipEnd = gzipEnd;
  d.inflatedSize = inflated.size();
  return d;
}
}  // namespace host::embedded::sla
