#pragma once
// What reading a Scribus document's stories and reading its footnotes' texts share: the
// building of a story's text and the one list of distinct attribute lists.
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/embedded/formats/sla/sla.h"
#include "host/owned.h"
#include "host/text.h"

namespace host::embedded::sla {

/// "U+00AD", for messages.
inline std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

/// An expat parser, freed when it goes.
using Parser = host::Owned<XML_ParserStruct, XML_ParserFree>;

/// An element's attributes but those in `skip`.
Attributes attributesOf(const XML_Char** atts, std::initializer_list<std::string_view> skip);

/// Gives every distinct attribute list one index into `into` (a Document's attributes).
class Interner {
 public:
  explicit Interner(std::vector<Attributes>& into) : into_(into) {}
  std::uint32_t intern(Attributes a);
  /// An element's attributes but those in `skip`, interned: most runs repeat a list
  /// seen before, which is then found without building it.
  std::uint32_t intern(const XML_Char** atts, std::initializer_list<std::string_view> skip);

 private:
  void addToKey(std::string_view name, std::string_view value);
  std::vector<Attributes>& into_;
  std::unordered_map<std::string, std::uint32_t> interned_;
  std::string key_;  // intern()'s, kept for its buffer
};

/// Builds a story's text and formatting as its elements come.
struct StoryBuilder {
  Story& s;
  explicit StoryBuilder(Story& story) : s(story) {}

  std::uint32_t lastAttributes() const {
    if (s.runs.empty()) return continues ? kBefore : 0;
    return s.runs.back().attributes;
  }
  /// In a later part, the attributes of the run before the part (see `continues`).
  static constexpr std::uint32_t kBefore = 0xFFFFFFFFu;
  void unit(char16_t u, std::uint32_t a) {
    if (s.runs.empty() || s.runs.back().attributes != a) s.runs.push_back({s.text.size(), a});
    s.text.push_back(u);
  }
  void paragraphEnd(std::uint32_t paragraph) {
    s.paragraphEnds.push_back(s.text.size());
    s.paragraphStyles.push_back(paragraph);
    unit(u'\r', lastAttributes());
  }
  /// Text of a CH value (UTF-8), with Scribus's reading of soft hyphens and line ends.
  /// Returns a marker code the text holds itself (which this host cannot tell from its
  /// markers), or 0.
  char16_t text(std::string_view utf8, std::uint32_t a) {
    for (std::size_t i = 0; i < utf8.size();) {
      auto c = static_cast<unsigned char>(utf8[i]);
      if (c == '\n' || c == '\r') {
        paragraphEnd(0);
        ++i;
        continue;
      }
      if (c < 0x80) {  // most text: ASCII, taken at once up to the next line end
        std::size_t j = i + 1;
        while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) < 0x80 && utf8[j] != '\n' &&
               utf8[j] != '\r')
          ++j;
        if (s.runs.empty() || s.runs.back().attributes != a) s.runs.push_back({s.text.size(), a});
        // Widened in place: append() of a char range builds a temporary string first.
        std::size_t at = s.text.size();
        s.text.resize(at + (j - i));
        for (char16_t* out = s.text.data() + at; i < j; ++i)
          *out++ = static_cast<unsigned char>(utf8[i]);
        continue;
      }
      char32_t cp = 0xFFFD;
      std::size_t n = decodeUtf8(utf8, i, cp);
      i += n ? n : 1;
      if (!n) cp = 0xFFFD;
      if (cp >= 0x10000) {
        unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), a);
        unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), a);
        continue;
      }
      auto u = static_cast<char16_t>(cp);
      if (isMarker(u)) return u;
      if (u == u'\u00AD' && s.text.empty() && continues) leaned = true;
      if (u == u'\u00AD' && !s.text.empty()) {
        std::size_t prev = s.text.size() - 1;
        if (!s.flags.empty() && s.flags.back() == prev) {
          s.flags.pop_back();
          unit(u, a);
        } else {
          s.flags.push_back(prev);
        }
      } else {
        unit(u, a);
      }
    }
    return 0;
  }
  void finish(std::uint32_t trail) { s.paragraphStyles.push_back(trail); }

  // A later part of a story read in parts: what comes before it is read elsewhere.
  bool continues = false;
  bool leaned = false;  // and something in it depended on that
};

/// How read() takes a long story: the body of a StoryText of at least twice `partBytes`
/// bytes is read in parts of at least `partBytes` on threads of their own (`parts` at
/// most; 0: one a core, up to 16), then joined as one reading would have made it.
struct Split {
  std::size_t partBytes = std::size_t{1} << 20;
  std::size_t parts = 0;
  std::size_t* inParts = nullptr;  // when given, counts the stories read in parts
};
Document read(std::string_view file, const Limits& limits, const Split& split);

/// A page item as reading found it: a text frame, a text on a path or a table.
struct ReadItem {
  bool master = false;
  Frame frame;
  bool noteFrame = false;
  std::int64_t next = -1, back = -1;  // NEXTITEM, BACKITEM
  int depth = 0;                      // of its element
  std::int64_t position = -1;         // among the top-level page (or master) items; -1 in a group
  bool hasStory = false;
  Story story;
  std::vector<Story> cells;  // a table's, as read
  bool holdsText() const { return (frame.type == 4 || frame.type == 8) && !noteFrame; }
};

/// The stories of `items` (in file order) into `d.stories`, and their frames into
/// `d.frames`: chains followed by ItemID, or by place when `byPosition`.
void assembleStories(Document& d, std::vector<ReadItem>& items, bool byPosition);

/// Why a document with this root element and Version does not open here, or "".
std::string versionRefusal(std::string_view root, const std::string& version);

/// Reads a footnote's Text value (an XML document of its own) into `story`, whose text may
/// take at most `limit` bytes as the host holds it; the reason it cannot, or "".
std::string readNoteText(Interner& names, std::string_view xml, Story& story, std::uint64_t limit);

}  // namespace host::embedded::sla
