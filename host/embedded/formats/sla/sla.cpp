/*
 * Reads a Scribus 1.5 document into stories, footnotes, frames and styles, and writes changed
 * stories back by replacing only their byte ranges in the XML. read() unpacks gzip and drives
 * expat with Reader, whose handlers fill each Story through a StoryBuilder; it then joins linked
 * frames and attaches footnotes. Story::followEdits() has to see each text change before
 * rewrite(), since it moves the runs, styles, flags and marks to their new offsets. Byte ranges
 * count in the uncompressed XML, so write() unpacks the original again before it splices.
 */
#include "host/embedded/formats/sla/sla.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "host/text.h"

namespace host::embedded::sla {

// A linear search that takes the first match. The pointer goes into the list, so it holds only
// until the list changes.
const std::string* Attributes::get(std::string_view name) const {
  for (const auto& [n, v] : list)
    if (n == name) return &v;
  return nullptr;
}

// Null for a number that no layer has; read() then treats the frame as visible and not locked by
// its layer.
const Layer* Document::layer(int number) const {
  for (const Layer& l : layers)
    if (l.number == number) return &l;
  return nullptr;
}

// ---- gzip ----

std::string gunzip(std::string_view data) {
  z_stream z{};
  // Fifteen window bits take the largest window; adding 32 lets zlib recognise a gzip or a zlib
  // header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) throw Error("cannot start zlib");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    std::size_t at = out.size();
    // Each turn adds room for twice the input, and at least 64 KiB: 100,000 bytes of input add
    // 200,000, ten bytes add 65,536.
    out.resize(at + std::max<std::size_t>(data.size() * 2, 1u << 16));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = static_cast<uInt>(out.size() - at);
    rc = inflate(&z, Z_NO_FLUSH);
    // Cuts off the room that inflate left unused, so that the next turn's `at` is again the end of
    // real output.
    out.resize(out.size() - z.avail_out);
    if (rc == Z_STREAM_END) break;
    // With the input used up and output room still left, more turns could give nothing, so the
    // stream was cut short. A full output buffer is no error: the loop goes round with new room.
    if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      throw Error("the gzip data is damaged or cut short (zlib: " +
                  std::string(z.msg ? z.msg : "incomplete") + ")");
    }
  }
  inflateEnd(&z);
  return out;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // Fifteen window bits plus 16 makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("cannot start zlib");
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can do the whole job
  // without a loop.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // Freed before the result is checked, so the throw below leaks nothing.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw Error("zlib could not compress the document");
  out.resize(out.size() - z.avail_out);
  return out;
}

// Tests the two bytes that open a gzip file. The casts matter where char is signed: 0x8b would
// otherwise compare as a negative number.
static bool isGzip(std::string_view b) {
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f &&
         static_cast<unsigned char>(b[1]) == 0x8b;
}

// ---- reading ----

namespace {

// Label of a mark character that an edit brought in with no removed mark to inherit from. It is no
// index into Document::attributes, and checkMarks() refuses to write it.
constexpr std::uint32_t kNoMark = 0xFFFFFFFFu;

// A page item between its start and end tags. It lives on Reader::objects while open; end() then
// moves text frames to Reader::texts, keeps a short entry for other items and drops note frames.
struct Object {
  bool master = false;
  Frame frame;
  int type = 0;
  bool noteFrame = false;
  // ItemIDs of the neighbouring frames in a chain of linked frames, -1 for none.
  std::int64_t next = -1, back = -1;
  // Element depth of the item's own tag, by which its direct children and its end tag are
  // recognised.
  int depth = 0;
  bool hasStory = false;
  Story story;
};

// Gives the character that stands for an element in the story text, or 0 for any other name, so
// the result also serves as the test. elementOf() is the way back and must agree with it; only
// "breakline" is left to the writers.
char16_t specialOf(std::string_view name) {
  if (name == "tab") return u'\t';
  if (name == "breakline") return u'\n';
  if (name == "nbspace") return u'\u00A0';
  if (name == "nbhyphen") return u'\u2011';
  if (name == "zwspace") return u'\u200B';
  if (name == "zwnbspace") return u'\u2060';
  if (name == "breakcol") return kColumnBreak;
  if (name == "breakframe") return kFrameBreak;
  return 0;
}

// Gives the fallback for a missing, non-numeric or out-of-range value. Reading ends at the first
// character that does not fit, so "12.5" gives 12.
std::int64_t toInt(const char* s, std::int64_t fallback) {
  if (!s) return fallback;
  std::int64_t v = fallback;
  const char* b = s;
  const char* e = b + std::strlen(s);
  // from_chars takes a minus sign but no plus sign.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc()) return fallback;
  return v;
}

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

/// Builds a story's text and formatting as its elements come.
struct StoryBuilder {
  // Held by reference, so the story must neither move nor die while the builder is in use.
  Story& s;
  explicit StoryBuilder(Story& story) : s(story) {}

  // Index 0 is the empty attribute list, which read() interns before anything else.
  std::uint32_t lastAttributes() const { return s.runs.empty() ? 0 : s.runs.back().attributes; }
  void unit(char16_t u, std::uint32_t a) {
    // A run opens only where the attributes change, and it reaches to the start of the next one.
    // So the starts ascend and neighbouring runs differ, which the searches and the writers depend
    // on.
    if (s.runs.empty() || s.runs.back().attributes != a) s.runs.push_back({s.text.size(), a});
    s.text.push_back(u);
  }
  void paragraphEnd(std::uint32_t paragraph) {
    // Taken before the character is added, so the entry is the offset of the U+000D itself.
    s.paragraphEnds.push_back(s.text.size());
    s.paragraphStyles.push_back(paragraph);
    // The paragraph end takes the attributes of the text before it and so does not split a run.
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
        // The same run rule as in unit(), applied once for the whole stretch.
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
      // A bad sequence moves on by one byte and becomes U+FFFD, so the loop gets ahead on any
      // input.
      i += n ? n : 1;
      if (!n) cp = 0xFFFD;
      if (cp >= 0x10000) {
        unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), a);
        unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), a);
        continue;
      }
      auto u = static_cast<char16_t>(cp);
      // The text before the marker is already stored by now; the caller gives up reading, so the
      // half-built story is not used.
      if (isMarker(u)) return u;
      // One soft hyphen is not stored but flags the unit before it; a second one in a row takes
      // the flag back and stores a real U+00AD. So "a" and one soft hyphen give text "a" with
      // flags {0}, and "a" and two give a two-unit text with no flag. StoryPieces::run() writes
      // both forms again.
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
  // Adds the style of the last paragraph, which has no end character. From here on there is one
  // more paragraph style than there are paragraph ends.
  void finish(std::uint32_t trail) { s.paragraphStyles.push_back(trail); }
};

// Holds what has to last from one expat callback to the next. start() and end() keep `depth`, by
// which they tell whether an element belongs to an open story, to a page item or to neither.
struct Reader {
  XML_Parser parser = nullptr;
  // The whole uncompressed document. Expat's byte positions index it directly, so it must be
  // exactly what the parser is fed.
  std::string_view bytes;
  Document doc;
  // From the key that addToKey() builds to the index in doc.attributes.
  std::unordered_map<std::string, std::uint32_t> interned;
  std::string key;                   // intern()'s, kept for its buffer
  std::vector<std::string> failure;  // first message
  unsigned long failLine = 0, failColumn = 0;
  bool versionChecked = false;
  int depth = 0;
  std::vector<Object> objects;  // open page items (groups nest)
  std::vector<Object> texts;    // text frames, in file order
  int storyDepth = -1;          // depth of the open StoryText, -1 when none
  std::unique_ptr<StoryBuilder> builder;
  // Where the open DefaultStyle element starts, so that end() can copy the element whole when it
  // has an end tag of its own.
  std::size_t defaultStyleStart = 0;
  bool inDefaultStyle = false;
  // Style from the <trail> element, held back until the story closes because it belongs to the
  // last paragraph.
  std::uint32_t trail = 0;
  struct NoteRead {
    std::string label;
    Story story;
  };
  std::vector<NoteRead> notes;

  // Equal lists, with the same names and values in the same order, share one index, so runs and
  // styles are compared by number alone. Entries are not removed or moved, so an index stays good
  // for the document's life.
  std::uint32_t intern(Attributes a) {
    key.clear();
    for (const auto& [n, v] : a.list) addToKey(n, v);
    auto it = interned.find(key);
    if (it != interned.end()) return it->second;
    auto index = static_cast<std::uint32_t>(doc.attributes.size());
    interned.emplace(key, index);
    doc.attributes.push_back(std::move(a));
    return index;
  }
  /// An element's attributes but those in `skip`, interned: most runs repeat a list
  /// seen before, which is then found without building it.
  std::uint32_t intern(const XML_Char** atts, std::initializer_list<std::string_view> skip) {
    key.clear();
    for (int i = 0; atts[i]; i += 2)
      if (std::find(skip.begin(), skip.end(), std::string_view(atts[i])) == skip.end())
        addToKey(atts[i], atts[i + 1]);
    auto it = interned.find(key);
    if (it != interned.end()) return it->second;
    // Only a list not seen before gets here; the other overload makes the key again and stores it.
    return intern(attributes(atts, skip));
  }
  // The zero bytes keep joined strings apart: without them "ab" with "c" and "a" with "bc" would
  // share a key. XML text cannot hold a zero byte, so no value can imitate one.
  void addToKey(std::string_view name, std::string_view value) {
    key += name;
    key += '\0';
    key += value;
    key += '\0';
  }

  // Ends the parse from inside a handler; XML_Parse then reports an error and read() throws this
  // message instead of expat's. Expat may still deliver an end tag after the stop, so only the
  // first message and its position are kept.
  void stop(const std::string& message) {
    if (failure.empty()) {
      failure.push_back(message);
      failLine = XML_GetCurrentLineNumber(parser);
      // Expat counts columns from 0, messages from 1.
      failColumn = XML_GetCurrentColumnNumber(parser) + 1;
    }
    XML_StopParser(parser, XML_FALSE);
  }

  // The byte range of the tag being reported, so it has a meaning only inside a handler.
  std::size_t eventBegin() const {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
  }
  std::size_t eventEnd() const {
    return eventBegin() + static_cast<std::size_t>(XML_GetCurrentByteCount(parser));
  }

  static Attributes attributes(const XML_Char** atts,
                               std::initializer_list<std::string_view> skip) {
    // Expat passes names and values in turn, closed by a null name, hence the steps of two.
    Attributes a;
    for (int i = 0; atts[i]; i += 2) {
      std::string_view n = atts[i];
      if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
      a.list.emplace_back(atts[i], atts[i + 1]);
    }
    return a;
  }
  // Null when the attribute is missing. The string belongs to expat and is good only until the
  // handler returns.
  static const char* attr(const XML_Char** atts, std::string_view name) {
    for (int i = 0; atts[i]; i += 2)
      if (name == atts[i]) return atts[i + 1];
    return nullptr;
  }

  void checkRoot(std::string_view name, const XML_Char** atts) {
    // Set before the tests, so that the root is judged once whether or not it is accepted.
    versionChecked = true;
    const char* v = attr(atts, "Version");
    std::string version = v ? v : "";
    if (name != "SCRIBUSUTF8NEW" && name != "SCRIBUSUTF8" && name != "SCRIBUS") {
      stop("not a Scribus document (its root element is <" + std::string(name) + ">)");
      return;
    }
    doc.version = version;
    if (name == "SCRIBUSUTF8NEW" && version.rfind("1.5.", 0) == 0) return;
    // Chooses only between the two refusals. "1.6.0" counts as newer; "1.4.6", an empty version,
    // or any version under an older root name counts as older.
    bool newer = name == "SCRIBUSUTF8NEW" && !version.empty() && version[0] >= '1' &&
                 !(version.rfind("1.4", 0) == 0 || version.rfind("1.3", 0) == 0 ||
                   version.rfind("1.2", 0) == 0 || version.rfind("1.1", 0) == 0 ||
                   version.rfind("1.0", 0) == 0);
    if (newer) {
      stop("a Scribus " + version +
           " document: this host opens Scribus 1.5 documents only (Version=\"1.5.x\")");
      return;
    }
    stop("a Scribus document of an older format" +
         (version.empty() ? std::string() : " (Version=\"" + version + "\")") +
         ": re-save it in Scribus 1.5 to open it here");
  }

  // The order of the tests matters: the root is checked first, and an open story then takes every
  // element, so that names such as STYLE inside it are not mistaken for document-level ones.
  void start(const XML_Char* nameC, const XML_Char** atts) {
    std::string_view name = nameC;
    // Raised before any return, because end() lowers it for every element.
    ++depth;
    if (!versionChecked) {
      checkRoot(name, atts);
      return;
    }
    if (storyDepth >= 0) {
      storyChild(name, atts);
      return;
    }
    // Items can stand inside a group, so this one goes on top of its parent and end() takes it off
    // again.
    if (name == "PAGEOBJECT" || name == "MASTEROBJECT") {
      Object o;
      o.master = name == "MASTEROBJECT";
      o.depth = depth;
      o.type = static_cast<int>(toInt(attr(atts, "PTYPE"), 0));
      o.frame.name = attrOr(atts, "ANNAME");
      o.frame.itemId = toInt(attr(atts, "ItemID"), -1);
      o.frame.page = static_cast<int>(toInt(attr(atts, "OwnPage"), -1));
      o.frame.masterPage = attrOr(atts, "OnMasterPage");
      o.frame.layer = static_cast<int>(toInt(attr(atts, "LAYER"), 0));
      o.frame.locked = attrOr(atts, "LOCK") == "1";
      o.noteFrame = attrOr(atts, "isNoteFrame") == "1";
      o.next = toInt(attr(atts, "NEXTITEM"), -1);
      o.back = toInt(attr(atts, "BACKITEM"), -1);
      o.story.kind = o.master ? StoryKind::Master : StoryKind::Page;
      objects.push_back(std::move(o));
      return;
    }
    // Only the first StoryText directly inside a text frame (type 4) that is not a note frame
    // opens a story. Anywhere else it is passed over.
    if (name == "StoryText" && !objects.empty() && objects.back().depth == depth - 1 &&
        objects.back().type == 4 && !objects.back().noteFrame && !objects.back().hasStory) {
      Object& o = objects.back();
      o.hasStory = true;
      storyDepth = depth;
      o.story.byteBegin = eventBegin();
      // Copied as it stands in the file, so that a rewritten story opens with the same attributes.
      o.story.startTag = std::string(bytes.substr(eventBegin(), eventEnd() - eventBegin()));
      // Finds what stands before the tag on its line. It is kept as the indent only if it is all
      // blanks, so eight spaces before <StoryText> give a rewritten story the same eight.
      std::size_t lineStart = bytes.rfind('\n', o.story.byteBegin ? o.story.byteBegin - 1 : 0);
      lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
      std::string_view lead = bytes.substr(lineStart, o.story.byteBegin - lineStart);
      if (lead.find_first_not_of(" \t") == std::string_view::npos) o.story.indent = lead;
      // The builder refers into objects.back(). That stays valid because no item is pushed while a
      // story is open: every element then goes to storyChild().
      builder = std::make_unique<StoryBuilder>(o.story);
      trail = 0;
      if (XML_GetCurrentByteCount(parser) > 1 && o.story.startTag.size() >= 2 &&
          o.story.startTag.compare(o.story.startTag.size() - 2, 2, "/>") == 0) {
        o.story.startTag = "<StoryText>";
        return;
      }
      // Room for the text at once, so a long story is never copied as it grows: it has
      // fewer units than its element has bytes (memory not written to costs nothing).
      if (std::size_t close = bytes.find("</StoryText>", eventEnd());
          close != std::string_view::npos)
        o.story.text.reserve(close - eventEnd());
      return;
    }
    if (name == "LAYERS") {
      Layer l;
      l.number = static_cast<int>(toInt(attr(atts, "NUMMER"), 0));
      l.name = attrOr(atts, "NAME");
      // A layer without these attributes counts as visible, printable and editable. EDIT says that
      // the layer may be edited, so "0" means locked.
      l.visible = attrOr(atts, "SICHTBAR", "1") != "0";
      l.printable = attrOr(atts, "DRUCKEN", "1") != "0";
      l.locked = attrOr(atts, "EDIT", "1") == "0";
      doc.layers.push_back(std::move(l));
      return;
    }
    // Styles are kept as plain attribute lists, in file order, and not interned.
    if (name == "CHARSTYLE") {
      doc.characterStyles.push_back(attributes(atts, {}));
      return;
    }
    if (name == "COLOR") {
      doc.colours.push_back(attrOr(atts, "NAME"));
      return;
    }
    if (name == "STYLE") {
      doc.paragraphStyles.push_back(attributes(atts, {}));
      return;
    }
    if (name == "Note") {
      note(atts);
      return;
    }
  }

  static std::string attrOr(const XML_Char** atts, std::string_view name,
                            const char* fallback = "") {
    const char* v = attr(atts, name);
    return v ? v : fallback;
  }

  void storyChild(std::string_view name, const XML_Char** atts) {
    // Everything a story holds is a direct child of StoryText, so a deeper element is one the
    // model has no place for.
    if (depth != storyDepth + 1) {
      stop("a <" + std::string(name) + "> inside a text run, which this host does not know");
      return;
    }
    StoryBuilder& b = *builder;
    if (name == "DefaultStyle") {
      inDefaultStyle = true;
      // Kept as raw bytes and written back as they are. For an empty element the start tag is
      // already the whole; otherwise end() replaces this with the full element.
      defaultStyleStart = eventBegin();
      b.s.defaultStyle = std::string(bytes.substr(eventBegin(), eventEnd() - eventBegin()));
      return;
    }
    if (name == "ITEXT") {
      // The two left out carry text, not formatting; with them in, hardly two runs would share a
      // list.
      std::uint32_t a = intern(atts, {"CH", "Unicode"});
      if (const char* ch = attr(atts, "CH"))
        if (char16_t bad = b.text(ch, a)) {
          stop("the text holds " + hex(bad) + ", a character this host keeps for its markers");
          return;
        }
      if (const char* u = attr(atts, "Unicode")) {
        std::int64_t cp = toInt(u, -1);
        // The value is the decimal number of one UTF-16 unit: "28" gives U+001C. Marker codes are
        // refused here as they are in CH, since the story could not tell them from its own
        // markers.
        if (cp < 0 || cp > 0xFFFF || isMarker(static_cast<char16_t>(cp))) {
          stop("ITEXT Unicode=\"" + std::string(u) + "\" is no character this host can hold");
          return;
        }
        if (cp == 13 || cp == 10)
          b.paragraphEnd(0);
        else
          b.unit(static_cast<char16_t>(cp), a);
      }
      return;
    }
    if (name == "para") {
      // The element stands at the end of its paragraph, so its attributes style the text already
      // read.
      b.paragraphEnd(intern(atts, {}));
      return;
    }
    if (name == "trail") {
      trail = intern(atts, {});
      return;
    }
    if (name == "breakline") {
      // Scribus writes it bare; on reading it takes the run before it.
      b.unit(u'\n', b.lastAttributes());
      return;
    }
    if (char16_t c = specialOf(name)) {
      b.unit(c, intern(atts, {}));
      return;
    }
    if (name == "var") {
      std::string kind = attrOr(atts, "name");
      if (kind != "pgno" && kind != "pgco") {
        stop("<var name=\"" + kind + "\"> is a variable this host does not know");
        return;
      }
      // The name is told by the marker character, so it is left out of the run's attributes; the
      // writer puts it back.
      b.unit(kind == "pgno" ? kPageNumber : kPageCount, intern(atts, {"name"}));
      return;
    }
    if (name == "MARK") {
      Attributes label;
      // Label and type go into a list of their own, apart from the run's attributes. read() looks
      // up the footnote by this label, and the writer puts both back into the MARK element.
      for (const char* n : {"label", "type"})
        if (const char* v = attr(atts, n)) label.list.emplace_back(n, v);
      std::string type = attrOr(atts, "type");
      // Must come before unit(), which adds the character that this offset points at.
      b.s.marks.push_back({b.s.text.size(), intern(std::move(label))});
      b.unit(type == "4" ? kFootnoteReference : kOtherMark, intern(atts, {"label", "type"}));
      return;
    }
    // Refused rather than skipped: a changed story is written anew from what was read here, so a
    // skipped element would vanish from the file.
    stop("<" + std::string(name) + "> in a story is an element this host does not know");
  }

  void end(const XML_Char* nameC) {
    std::string_view name = nameC;
    if (storyDepth >= 0) {
      // Expat reports a byte count of 0 for the end of an empty element; the start tag stored
      // earlier is then kept.
      if (depth == storyDepth + 1 && name == "DefaultStyle" && inDefaultStyle) {
        inDefaultStyle = false;
        std::size_t e = XML_GetCurrentByteCount(parser) ? eventEnd() : 0;
        if (e)
          builder->s.defaultStyle =
              std::string(bytes.substr(defaultStyleStart, e - defaultStyleStart));
      }
      if (depth == storyDepth) {
        Story& s = builder->s;
        s.byteEnd = XML_GetCurrentByteCount(parser) ? eventEnd() : s.byteBegin + s.startTag.size();
        // finish() needs the trail style, which has been read by now since it stands inside the
        // element. The builder goes next, before its Object can be moved.
        builder->finish(trail);
        builder.reset();
        storyDepth = -1;
      }
      // Lowered after the comparisons, so an end tag is compared at the same depth as its start
      // tag.
      --depth;
      return;
    }
    if ((name == "PAGEOBJECT" || name == "MASTEROBJECT") && !objects.empty() &&
        objects.back().depth == depth) {
      // Moved out before the pop, so that a parent item is again on top for the elements that
      // follow.
      Object o = std::move(objects.back());
      objects.pop_back();
      if (o.type == 4 && !o.noteFrame)
        texts.push_back(std::move(o));
      else if (!o.noteFrame)
        doc.items.push_back({o.frame.name, o.frame.page, o.type});
    }
    --depth;
  }

  // A footnote: the Text attribute holds a whole XML document of its own.
  void note(const XML_Char** atts) {
    NoteRead n;
    n.label = attrOr(atts, "Master");
    const char* text = attr(atts, "Text");
    // A note without the attribute is not recorded at all.
    if (!text) return;
    // Where the value stands in the file: the start tag is well-formed (expat read it),
    // so its attributes are name, '=', a quoted value, in turn.
    std::string_view tag = bytes.substr(eventBegin(), eventEnd() - eventBegin());
    // Expat hands over the value unescaped and without its position, so the raw tag is walked to
    // find the bytes to replace.
    std::size_t i = tag.find_first_of(" \t\r\n");
    bool found = false;
    while (i != std::string_view::npos && i < tag.size()) {
      i = tag.find_first_not_of(" \t\r\n", i);
      if (i == std::string_view::npos || tag[i] == '/' || tag[i] == '>') break;
      std::size_t eq = tag.find('=', i);
      std::string_view attrName = tag.substr(i, eq - i);
      // XML allows blanks between the name and the equals sign.
      while (!attrName.empty() &&
             std::string_view(" \t\r\n").find(attrName.back()) != std::string_view::npos)
        attrName.remove_suffix(1);
      std::size_t q = tag.find_first_of("\"'", eq);
      // A value cannot hold its own quote character unescaped, so the next one ends it.
      std::size_t qe = tag.find(tag[q], q + 1);
      if (attrName == "Text") {
        // The range lies between the quotes, which stay in the file. In Text="abc" it covers the
        // three letters, and `quote` records which kind the new value has to escape.
        n.story.byteBegin = eventBegin() + q + 1;
        n.story.byteEnd = eventBegin() + qe;
        n.story.quote = tag[q];
        found = true;
        break;
      }
      i = qe + 1;
    }
    if (!found) return;
    n.story.kind = StoryKind::Footnote;
    n.story.label = n.label;
    // Expat has already undone the attribute's escapes, so this is plain XML for a second parser.
    std::string err = readNoteText(text, n.story);
    if (!err.empty()) {
      stop("the footnote " + n.label + ": " + err);
      return;
    }
    notes.push_back(std::move(n));
  }

  std::string readNoteText(std::string_view xml, Story& story);
};

// The text of a footnote: <SCRIBUSTEXT ><defaultstyle /><p ><style .../><span >
// <charstyle .../>text</span></p>...</SCRIBUSTEXT>.
struct NoteReader {
  // Needed for intern(), so that a footnote's runs and styles index the same attribute table as
  // the stories'.
  Reader& r;
  XML_Parser parser;
  std::string_view xml;
  Story& s;
  StoryBuilder b;
  std::string error;
  int paragraphs = 0;
  std::uint32_t paragraphStyle = 0, run = 0;
  bool inSpan = false;
  NoteReader(Reader& reader, XML_Parser p, std::string_view x, Story& story)
      : r(reader), parser(p), xml(x), s(story), b(story) {}

  void start(std::string_view name, const XML_Char** atts) {
    if (name == "SCRIBUSTEXT") return;
    if (name == "defaultstyle") {
      std::size_t at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
      // Cut from the unescaped value by the inner parser's own byte positions, not from the file.
      s.defaultStyle =
          std::string(xml.substr(at, static_cast<std::size_t>(XML_GetCurrentByteCount(parser))));
      return;
    }
    if (name == "p") {
      // A paragraph's end is added when the next one opens, while paragraphStyle still holds the
      // earlier style. Two <p> elements thus give one U+000D, and readNoteText() adds the last
      // style through finish().
      if (paragraphs++ > 0) b.paragraphEnd(paragraphStyle);
      paragraphStyle = 0;
      return;
    }
    if (name == "style") {
      paragraphStyle = r.intern(atts, {});
      return;
    }
    if (name == "span") {
      inSpan = true;
      // A span with no charstyle of its own must not inherit the one before.
      run = 0;
      return;
    }
    if (name == "charstyle") {
      run = r.intern(atts, {});
      return;
    }
    if (char16_t c = specialOf(name)) {
      b.unit(c, run);
      return;
    }
    fail("<" + std::string(name) + "> is an element this host does not know");
  }
  void end(std::string_view name) {
    if (name == "span") inSpan = false;
  }
  void characters(std::string_view text) {
    // Text between the elements is layout of the XML, not part of the footnote.
    if (!inSpan) return;
    std::u16string u = fromUtf8(text);
    for (char16_t c : u) {
      if (isMarker(c))
        return fail("the text holds " + hex(c) + ", a character this host keeps for its markers");
      if (c == u'\n' || c == u'\r')
        b.paragraphEnd(paragraphStyle);
      else
        b.unit(c, run);
    }
  }
  // Like Reader::stop() but without a position: the message goes back through readNoteText() to
  // note(), which adds the footnote's label and stops the outer parse.
  void fail(const std::string& message) {
    if (error.empty()) error = message;
    XML_StopParser(parser, XML_FALSE);
  }
};

// Parses with a parser of its own while the outer one is inside its start handler. Gives an empty
// string on success and the reason otherwise.
std::string Reader::readNoteText(std::string_view xml, Story& story) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  NoteReader n(*this, p, xml, story);
  XML_SetUserData(p, &n);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        static_cast<NoteReader*>(u)->start(name, atts);
      },
      [](void* u, const XML_Char* name) { static_cast<NoteReader*>(u)->end(name); });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
    static_cast<NoteReader*>(u)->characters(std::string_view(s, static_cast<std::size_t>(len)));
  });
  // A stop from fail() also shows up as a parse error, so expat's wording is used only when no
  // handler left a message.
  if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_ERROR &&
      n.error.empty())
    n.error = std::string("its text is not well-formed: ") + XML_ErrorString(XML_GetErrorCode(p));
  n.b.finish(n.paragraphStyle);
  XML_ParserFree(p);
  return n.error;
}

}  // namespace

Document read(std::string_view file) {
  std::string inflated;
  bool gz = isGzip(file);
  if (gz) inflated = gunzip(file);
  // Looks into `inflated` or into the caller's bytes; Reader's positions and tag copies rely on it
  // until the parse is over.
  std::string_view bytes = gz ? std::string_view(inflated) : file;

  Reader r;
  r.bytes = bytes;
  r.doc.gzip = gz;
  // Must come first. Everywhere else 0 is used for "no attributes", and this is what makes it a
  // valid index.
  r.intern({});  // index 0: no attributes
  r.parser = XML_ParserCreate("UTF-8");
  // Frees the parser on every way out, the throws below included.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> guard(r.parser,
                                                                                 XML_ParserFree);
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(
      r.parser,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        static_cast<Reader*>(u)->start(name, atts);
      },
      [](void* u, const XML_Char* name) { static_cast<Reader*>(u)->end(name); });
  // A piece at a time: expat then never holds the document whole beside our copy.
  constexpr std::size_t kPiece = 1u << 20;
  for (std::size_t at = 0;; at += kPiece) {
    // True at once for an empty file, so expat still gets one final call, with no bytes. A file of
    // 2.5 MiB goes in as pieces of 1, 1 and 0.5 MiB.
    bool last = at + kPiece >= bytes.size();
    std::size_t n = last ? bytes.size() - std::min(at, bytes.size()) : kPiece;
    if (XML_Parse(r.parser, bytes.data() + std::min(at, bytes.size()), static_cast<int>(n),
                  last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      // A reason given by stop() comes before expat's own message, which would only say that
      // parsing was aborted.
      if (!r.failure.empty()) throw Error(r.failure.front(), r.failLine, r.failColumn);
      unsigned long line = XML_GetCurrentLineNumber(r.parser);
      unsigned long column = XML_GetCurrentColumnNumber(r.parser) + 1;
      throw Error(std::string("not well-formed XML at line ") + std::to_string(line) + ", column " +
                      std::to_string(column) + ": " + XML_ErrorString(XML_GetErrorCode(r.parser)),
                  line, column);
    }
    if (last) break;
  }
  if (!r.versionChecked) throw Error("not a Scribus document (it is empty)");
  if (!r.failure.empty()) throw Error(r.failure.front(), r.failLine, r.failColumn);

  Document& d = r.doc;
  // Chains: a story is the text of its first frame, followed through NEXTITEM.
  std::unordered_map<std::int64_t, std::size_t> byId;
  // emplace keeps the first frame with an id; a later one with the same id cannot be reached
  // through a link.
  for (std::size_t i = 0; i < r.texts.size(); ++i) byId.emplace(r.texts[i].frame.itemId, i);
  std::vector<bool> reached(r.texts.size(), false);
  std::vector<Story> masters;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < r.texts.size(); ++i) {
      Object& o = r.texts[i];
      // A frame whose predecessor is not among the text frames also starts a chain.
      bool first = o.back == -1 || !byId.count(o.back);
      // The second pass takes what a broken chain (a cycle) left over.
      if (reached[i] || (pass == 0 && !first) || (pass == 1 && !o.hasStory)) continue;
      // The text comes from the chain's first frame alone; the frames after it add only their
      // Frame data.
      Story s = std::move(o.story);
      s.kind = o.master ? StoryKind::Master : StoryKind::Page;
      // Follows the links until there is none, the id is unknown or the frame is already taken.
      // With A linked to B and B back to A, the second pass starts at A, takes both and ends on
      // meeting A again.
      for (std::size_t at = i; at != std::size_t(-1) && !reached[at];) {
        reached[at] = true;
        s.frames.push_back(r.texts[at].frame);
        auto next = byId.find(r.texts[at].next);
        at = (r.texts[at].next == -1 || next == byId.end()) ? std::size_t(-1) : next->second;
      }
      // Layer and visibility come from the first frame, but one locked frame or locked layer
      // anywhere in the chain marks the whole story as locked.
      s.layer = s.frames.front().layer;
      const Layer* l = d.layer(s.layer);
      s.hidden = l && !l->visible;
      for (const Frame& f : s.frames) {
        const Layer* fl = d.layer(f.layer);
        s.lockedLayer = s.lockedLayer || (fl && fl->locked);
        s.lockedFrame = s.lockedFrame || f.locked;
      }
      // Without a StoryText the story is one empty paragraph; this keeps one more style than there
      // are paragraph ends.
      if (!o.hasStory) s.paragraphStyles.assign(1, 0);
      (s.kind == StoryKind::Master ? masters : d.stories).push_back(std::move(s));
    }
  }
  // Page stories come first, then master ones. rewrite() expects its texts in this order, with the
  // notes after them.
  for (Story& s : masters) d.stories.push_back(std::move(s));
  for (bool master : {false, true})
    for (const Object& o : r.texts)
      if (o.master == master) d.frames.push_back(o.frame);

  // Footnotes, reached from the stories that refer to them.
  std::map<std::string, std::size_t> noteOf;
  for (auto& n : r.notes) {
    // For a label that is used twice, the first note is the one references lead to.
    noteOf.emplace(n.label, d.notes.size());
    d.notes.push_back(std::move(n.story));
  }
  std::vector<bool> noteReached(d.notes.size(), false);
  for (std::size_t si = 0; si < d.stories.size(); ++si) {
    Story& s = d.stories[si];
    for (const auto& m : s.marks) {
      // Other marks have labels too, but they do not lead to footnotes.
      if (s.text[m.at] != kFootnoteReference) continue;
      const std::string* label = d.attributes[m.label].get("label");
      auto it = label ? noteOf.find(*label) : noteOf.end();
      // A note belongs to the first story that refers to it; later references change neither its
      // owner nor its layer and lock state.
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

// ---- following edits ----

std::uint32_t Story::attributesAt(std::size_t unit) const {
  // The last run that starts at or before the unit covers it. With runs starting at 0 and 5, unit
  // 4 falls in the first and unit 5 in the second.
  auto it = std::upper_bound(runs.begin(), runs.end(), unit,
                             [](std::size_t u, const Run& r) { return u < r.start; });
  return it == runs.begin() ? 0 : std::prev(it)->attributes;
}

std::uint32_t Story::paragraphAttributesAt(std::size_t unit) const {
  // Counts the paragraph ends before the unit, so an end belongs to the paragraph it closes. With
  // ends at 3 and 7, unit 3 is in paragraph 0, unit 4 in 1 and unit 8 in 2.
  auto it = std::lower_bound(paragraphEnds.begin(), paragraphEnds.end(), unit);
  std::size_t k = static_cast<std::size_t>(it - paragraphEnds.begin());
  return k < paragraphStyles.size() ? paragraphStyles[k] : 0;
}

bool Story::hyphenationFlag(std::size_t unit) const {
  return std::binary_search(flags.begin(), flags.end(), unit);
}

// Rebuilds every list in one pass, by turns copying the unchanged stretches and handling the
// edits. The edits must ascend without overlap, because the cursors into the old lists only move
// forward. oldStart counts in the old text, newStart in newText.
void Story::followEdits(const std::vector<Edit>& edits, std::u16string_view newText) {
  if (edits.empty()) return;
  changed_ = true;
  std::vector<Run> oldRuns = std::move(runs);
  runs.reserve(oldRuns.size() + edits.size());
  auto oldAttributes = [&](std::size_t u) {
    auto it = std::upper_bound(oldRuns.begin(), oldRuns.end(), u,
                               [](std::size_t x, const Run& r) { return x < r.start; });
    return it == oldRuns.begin() ? std::uint32_t{0} : std::prev(it)->attributes;
  };
  runs.clear();
  // Keeps the rules for runs: a run of no length gives way to the next one at the same start, and
  // a run with the same attributes as its neighbour is merged into it.
  auto push = [&](std::size_t start, std::uint32_t a) {
    while (!runs.empty() && runs.back().start == start) runs.pop_back();
    if (!runs.empty() && runs.back().attributes == a) return;
    runs.push_back({start, a});
  };
  // The unchanged units [from, to) of the old text, `delta` further on in the new.
  std::size_t r = 0;
  auto copyRuns = [&](std::size_t from, std::size_t to, std::ptrdiff_t delta) {
    if (from >= to) return;
    while (r + 1 < oldRuns.size() && oldRuns[r + 1].start <= from) ++r;
    // A run that began before `from` is cut to start there: a run from 0, copied from unit 4 with
    // delta 2, starts at 6.
    for (std::size_t k = r; k < oldRuns.size() && oldRuns[k].start < to; ++k)
      push(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(std::max(oldRuns[k].start, from)) +
                                    delta),
           oldRuns[k].attributes);
  };

  std::vector<std::size_t> oldEnds = std::move(paragraphEnds);
  std::vector<std::uint32_t> oldStyles = std::move(paragraphStyles);
  // The style of the text after the last paragraph end. It has no end to travel with, so it is put
  // aside here and added last.
  std::uint32_t trailStyle = oldStyles.empty() ? 0 : oldStyles.back();
  paragraphEnds.clear();
  paragraphStyles.clear();
  // Most passes keep about as many of each as there were: room for them at once.
  paragraphEnds.reserve(oldEnds.size() + 16);
  paragraphStyles.reserve(oldStyles.size() + 16);
  std::vector<std::size_t> oldFlags = std::move(flags);
  flags.clear();
  flags.reserve(oldFlags.size());
  std::vector<Mark> oldMarks = std::move(marks);
  marks.clear();
  marks.reserve(oldMarks.size());

  // Next old paragraph end, flag and mark to place, and the end of the last edit in the old text.
  std::size_t pe = 0, fl = 0, mk = 0, prevEnd = 0;
  std::ptrdiff_t delta = 0;
  auto keepUnchanged = [&](std::size_t to) {  // old units [prevEnd, to)
    copyRuns(prevEnd, to, delta);
    for (; pe < oldEnds.size() && oldEnds[pe] < to; ++pe) {
      paragraphEnds.push_back(
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldEnds[pe]) + delta));
      paragraphStyles.push_back(oldStyles[pe]);
    }
    for (; fl < oldFlags.size() && oldFlags[fl] < to; ++fl)
      flags.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldFlags[fl]) + delta));
    for (; mk < oldMarks.size() && oldMarks[mk].at < to; ++mk)
      marks.push_back(
          {static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldMarks[mk].at) + delta),
           oldMarks[mk].label});
  };
  for (const Edit& e : edits) {
    keepUnchanged(e.oldStart);
    std::size_t oldEnd = e.oldStart + e.oldLength;
    // Styles of the paragraph ends inside the replaced text, to be handed in order to the ends of
    // the replacement.
    std::vector<std::uint32_t> removedStyles;
    for (; pe < oldEnds.size() && oldEnds[pe] < oldEnd; ++pe)
      removedStyles.push_back(oldStyles[pe]);
    // Style of the paragraph that goes on behind the replaced text, for ends beyond those removed.
    // If one end styled S0 is replaced by two and the next paragraph has S1, the new ends get S0
    // and S1.
    std::uint32_t enclosing = pe < oldStyles.size() ? oldStyles[pe] : trailStyle;
    std::vector<std::uint32_t> removedMarks;
    for (; mk < oldMarks.size() && oldMarks[mk].at < oldEnd; ++mk)
      removedMarks.push_back(oldMarks[mk].label);
    while (fl < oldFlags.size() && oldFlags[fl] < oldEnd) ++fl;
    if (e.newLength > 0) {
      // The replacement takes the attributes of the first unit it replaces. A pure insertion takes
      // those of the unit before it, or of the first unit when it stands at the very start.
      std::uint32_t a = e.oldLength > 0  ? oldAttributes(e.oldStart)
                        : e.oldStart > 0 ? oldAttributes(e.oldStart - 1)
                                         : oldAttributes(0);
      push(e.newStart, a);
      std::size_t ends = 0, marksUsed = 0;
      for (std::size_t u = e.newStart; u < e.newStart + e.newLength && u < newText.size(); ++u) {
        char16_t c = newText[u];
        if (c == u'\r') {
          paragraphEnds.push_back(u);
          paragraphStyles.push_back(ends < removedStyles.size() ? removedStyles[ends] : enclosing);
          ++ends;
        } else if (c == kFootnoteReference || c == kOtherMark) {
          // New mark characters take over the removed labels in order. One too many gets kNoMark,
          // which checkMarks() reports when the story is written.
          marks.push_back({u, marksUsed < removedMarks.size() ? removedMarks[marksUsed] : kNoMark});
          ++marksUsed;
        }
      }
    }
    // How far the text behind this edit has moved in all. If old units 2 to 3 become new units 2
    // to 4, delta is 1.
    delta =
        static_cast<std::ptrdiff_t>(e.newStart + e.newLength) - static_cast<std::ptrdiff_t>(oldEnd);
    prevEnd = oldEnd;
  }
  // The new length less the whole shift is the old length, so this copies everything behind the
  // last edit.
  keepUnchanged(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(newText.size()) - delta));
  while (!runs.empty() && runs.back().start >= newText.size()) runs.pop_back();
  // Restores the rule of one more style than paragraph ends.
  paragraphStyles.push_back(trailStyle);
}

// ---- writing ----

namespace {

// Only the quote character in use is escaped. Line ends and tabs become character references
// because an XML parser turns raw ones in an attribute into spaces.
void escapeAttribute(std::string& out, std::string_view v, char quote = '"') {
  for (char c : v) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quote == '"' ? "&quot;" : "\"";
        break;
      case '\'':
        out += quote == '\'' ? "&apos;" : "'";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        out += c;
    }
  }
}

// Keeps the list's order and puts a blank before each attribute, so an empty list adds nothing at
// all.
void writeAttributes(std::string& out, const Attributes& a) {
  for (const auto& [n, v] : a.list) {
    out += ' ';
    out += n;
    out += "=\"";
    escapeAttribute(out, v);
    out += '"';
  }
}

// The reverse of specialOf(). U+000A is missing because a line break in a story is written without
// attributes; both writers handle it themselves.
const char* elementOf(char16_t c) {
  switch (c) {
    case u'\t':
      return "tab";
    case u'\u00A0':
      return "nbspace";
    case u'\u2011':
      return "nbhyphen";
    case u'\u200B':
      return "zwspace";
    case u'\u2060':
      return "zwnbspace";
    case kColumnBreak:
      return "breakcol";
    case kFrameBreak:
      return "breakframe";
    default:
      return nullptr;
  }
}

// Characters that cannot stand in an ITEXT's CH value as text. All below 0x20 are included, since
// XML 1.0 forbids most control characters even as references.
bool special(char16_t c) { return c < 0x20 || elementOf(c) || isMarker(c); }

// A mark character with nothing in the document behind it cannot be written back.
void checkMarks(const Story& s, std::u16string_view text, const std::string& where) {
  std::size_t mark = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != kFootnoteReference && c != kOtherMark) continue;
    while (mark < s.marks.size() && s.marks[mark].at < i) ++mark;
    // The entry must stand at exactly this offset and have a real label. StoryPieces uses the
    // entry without testing it again.
    if (mark == s.marks.size() || s.marks[mark].at != i || s.marks[mark].label == kNoMark)
      throw Error(where + ": a change put a " +
                  std::string(c == kFootnoteReference ? "footnote reference" : "mark") +
                  " at offset " + std::to_string(i) + " that nothing in the document belongs to");
  }
}

// A story's StoryText element written anew, a piece at a time (checkMarks first).
class StoryPieces {
 public:
  // Keeps references to the document and the story and a view of the text, so all three must
  // outlive the writer and stay unchanged.
  StoryPieces(const Document& d, const Story& s, std::u16string_view text)
      : d_(d), s_(s), text_(text), ind_(s.indent + "    ") {}

  /// Appends the next part of the element to `out`; false once it is all written.
  bool next(std::string& out) {
    constexpr std::size_t kPiece = 1u << 20;
    if (done_) return false;
    if (!started_) {
      started_ = true;
      out += s_.startTag;
      out += '\n';
      out += ind_;
      out += s_.defaultStyle.empty() ? "<DefaultStyle/>" : s_.defaultStyle;
      out += '\n';
    }
    // Counted from what `out` already holds. Elements are not split between pieces, so a piece can
    // run past this by the length of its last element.
    const std::size_t until = out.size() + kPiece;
    while (i_ < text_.size() && out.size() < until) element(out);
    if (i_ < text_.size()) return true;
    // A last paragraph that has no end; Scribus writes none after a paragraph end.
    if (text_.empty() || text_.back() != u'\r') {
      out += ind_;
      out += "<trail";
      // The last style belongs to the paragraph without an end, as StoryBuilder::finish() stored
      // it.
      writeAttributes(out,
                      d_.attributes[s_.paragraphStyles.empty() ? 0 : s_.paragraphStyles.back()]);
      out += "/>\n";
    }
    out += s_.indent;
    out += "</StoryText>";
    done_ = true;
    return true;
  }

 private:
  // The cursor only moves forward, so callers must ask for ascending offsets.
  const Attributes& attributesAt(std::size_t u) {
    while (run_ + 1 < s_.runs.size() && s_.runs[run_ + 1].start <= u) ++run_;
    return d_.attributes[s_.runs.empty() ? 0 : s_.runs[run_].attributes];
  }
  void element(std::string& out, const char* name, const Attributes& a,
               std::string_view extra = {}) {
    out += ind_;
    out += '<';
    out += name;
    out += extra;
    writeAttributes(out, a);
    out += "/>\n";
  }
  // The special element at i_, or the run of text from there.
  void element(std::string& out) {
    char16_t c = text_[i_];
    const Attributes& a = attributesAt(i_);
    if (!special(c)) {
      run(out);
      // run() moves i_ itself, so the step at the bottom must not follow.
      return;
    }
    if (c == u'\r') {
      // Only a style with another one after it belongs to a paragraph end; the last is the
      // trail's.
      std::uint32_t p =
          paragraph_ + 1 < s_.paragraphStyles.size() ? s_.paragraphStyles[paragraph_] : 0;
      ++paragraph_;
      element(out, "para", d_.attributes[p]);
    } else if (c == u'\n') {
      out += ind_;
      out += "<breakline/>\n";
    } else if (const char* name = elementOf(c)) {
      element(out, name, a);
    } else if (c == kPageNumber || c == kPageCount) {
      element(out, "var", a, c == kPageNumber ? " name=\"pgno\"" : " name=\"pgco\"");
    } else if (c == kFootnoteReference || c == kOtherMark) {
      while (mark_ < s_.marks.size() && s_.marks[mark_].at < i_) ++mark_;
      std::string extra;
      // Safe to index only because checkMarks() has found an entry for each mark character.
      for (const auto& [n, v] : d_.attributes[s_.marks[mark_].label].list) {
        extra += ' ' + n + "=\"";
        escapeAttribute(extra, v);
        extra += '"';
      }
      element(out, "MARK", a, extra);
    } else {
      Attributes u = a;
      // A control character goes out as its decimal number, so U+001C becomes Unicode="28", the
      // form storyChild() reads back.
      u.list.emplace_back("Unicode", std::to_string(static_cast<unsigned>(c)));
      element(out, "ITEXT", u);
    }
    ++i_;
  }
  // An ITEXT: up to the next special character or change of attributes, in UTF-8 with
  // XML's escapes, each soft-hyphen flag a U+00AD after its character.
  void run(std::string& out) {
    out += ind_;
    out += "<ITEXT";
    // run_ is already right for i_, because element() has called attributesAt() first.
    writeAttributes(out, d_.attributes[s_.runs.empty() ? 0 : s_.runs[run_].attributes]);
    out += " CH=\"";
    const std::size_t end =
        run_ + 1 < s_.runs.size() ? std::min(s_.runs[run_ + 1].start, text_.size()) : text_.size();
    std::size_t j = i_;
    for (; j < end; ++j) {
      // Text that needs no escape, up to the next soft-hyphen flag, widened at once.
      std::size_t stop = end;
      // Called only to move flag_ to the first flag at or after j. A flagged character is kept out
      // of the fast copy, as a soft hyphen has to follow it: with a flag at 3, "abcdef" goes out
      // as "abc", then "d" with its hyphen, then "ef".
      flagAt(j);
      if (flag_ < s_.flags.size() && s_.flags[flag_] < stop) stop = s_.flags[flag_];
      std::size_t k = j;
      while (k < stop && plainAscii(text_[k])) ++k;
      if (k > j) {
        std::size_t at = out.size();
        out.resize(at + (k - j));
        for (char* o = out.data() + at; j < k; ++j) *o++ = static_cast<char>(text_[j]);
        if (j == end) break;
      }
      char16_t c = text_[j];
      if (c >= 0x20 && c < 0x80) {
        switch (c) {
          case u'&':
            out += "&amp;";
            break;
          case u'<':
            out += "&lt;";
            break;
          case u'>':
            out += "&gt;";
            break;
          case u'"':
            out += "&quot;";
            break;
          default:
            out.push_back(static_cast<char>(c));
        }
      } else if (special(c)) {
        // Left for element() to write; i_ will point at it.
        break;
      } else {
        char32_t cp = c;
        // The halves are joined only if both lie in this run and no flag stands between them;
        // otherwise each half becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && j + 1 < end && text_[j + 1] >= 0xDC00 &&
            text_[j + 1] < 0xE000 && !flagAt(j)) {
          cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text_[j + 1] - 0xDC00);
          ++j;
        } else if (c >= 0xD800 && c < 0xE000) {
          cp = 0xFFFD;
        }
        appendUtf8(out, cp);
      }
      // After a joined pair j is at the low half, which is where the reader puts the pair's flag.
      // A real U+00AD is written twice, because the reader takes a single one as a flag.
      if (c == u'\u00AD' || flagAt(j)) out += "\xC2\xAD";
    }
    out += "\"/>\n";
    i_ = j;
  }
  static bool plainAscii(char16_t c) {
    return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'>' && c != u'"';
  }
  bool flagAt(std::size_t u) {
    while (flag_ < s_.flags.size() && s_.flags[flag_] < u) ++flag_;
    return flag_ < s_.flags.size() && s_.flags[flag_] == u;
  }
  // For code points from 0x80 up, as run() writes ASCII itself. U+00E9 gives C3 A9.
  static void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }

  const Document& d_;
  const Story& s_;
  std::u16string_view text_;
  std::string ind_;
  // Positions in the text and in the story's sorted lists. They only move forward, so the whole
  // element is written in one pass and next() can go on where it stopped.
  std::size_t i_ = 0, run_ = 0, paragraph_ = 0, mark_ = 0, flag_ = 0;
  bool started_ = false, done_ = false;
};

// A footnote's Text value written anew.
struct StoryWriter {
  const Document& d;
  const Story& s;
  std::u16string_view text;
  std::string where;

  // Builds the footnote's inner XML and then escapes it once more as an attribute value, so that
  // NoteReader finds the same structure after both parsers have unescaped it.
  std::string noteText() const {
    auto attrs = [&](const char* name, std::uint32_t a) {
      std::string out = "<";
      out += name;
      writeAttributes(out, d.attributes[a]);
      out += " />";
      return out;
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SCRIBUSTEXT >";
    x += s.defaultStyle.empty() ? "<defaultstyle />" : s.defaultStyle;
    std::size_t run = 0, paragraph = 0;
    // Each U+000D closes one paragraph, and one more follows the last: "a" and an end give two <p>
    // elements, the second without a span. An empty text gives one.
    for (std::size_t i = 0;; ++i) {  // a paragraph a turn; `i` ends at its end
      std::uint32_t p = paragraph < s.paragraphStyles.size() ? s.paragraphStyles[paragraph] : 0;
      x += "<p >" + attrs("style", p);
      while (i < text.size() && text[i] != u'\r') {
        while (run + 1 < s.runs.size() && s.runs[run + 1].start <= i) ++run;
        std::uint32_t a = s.runs.empty() ? 0 : s.runs[run].attributes;
        // A span ends where its run does, so each has a single charstyle.
        std::size_t runEnd = run + 1 < s.runs.size() ? s.runs[run + 1].start : text.size();
        x += "<span >" + attrs("charstyle", a);
        std::size_t j = i;
        for (; j < text.size() && j < runEnd && text[j] != u'\r'; ++j) {
          const char* name = elementOf(text[j]);
          if (!name && text[j] == u'\n') name = "breakline";
          if (!name && isMarker(text[j]))
            throw Error(where + ": a footnote cannot hold the marker at offset " +
                        std::to_string(j));
          if (name) {
            x += std::string("<") + name + " />";
            continue;
          }
          // A pair is converted in one go, since toUtf8 needs both halves to make one character.
          std::size_t len = (text[j] >= 0xD800 && text[j] < 0xDC00 && j + 1 < text.size()) ? 2 : 1;
          for (char c : toUtf8(text.substr(j, len))) {
            if (c == '&')
              x += "&amp;";
            else if (c == '<')
              x += "&lt;";
            else if (c == '>')
              x += "&gt;";
            else
              x += c;
          }
          // The loop's own step covers the other unit.
          j += len - 1;
        }
        x += "</span>";
        i = j;
      }
      x += "</p>";
      ++paragraph;
      if (i >= text.size()) break;
    }
    x += "</SCRIBUSTEXT>\n";
    std::string out;
    // The second layer of escapes: "<" in the text is "&lt;" in x and "&amp;lt;" in the file.
    escapeAttribute(out, x, s.quote);
    return out;
  }
};

}  // namespace

// Gives the byte ranges to replace, ascending, and for each a function that yields the new bytes.
// Texts are taken by index, stories first and then notes; one that is missing falls back on the
// text that was read. Marks and footnotes are checked here, before any output. The document and
// the texts must live until the functions are done.
Rewrite rewrite(const Document& d, const std::vector<std::u16string_view>& texts) {
  struct Piece {
    std::size_t begin, end;
    // std::function needs a target that can be copied, hence the shared pointers below.
    std::function<bool(std::string&)> with;
  };
  std::vector<Piece> pieces;
  auto add = [&](const Story& s, std::u16string_view text, bool note) {
    // No span is made for an unchanged story, so its bytes stay exactly as they are in the file.
    if (!s.changed()) return;
    std::string where =
        note ? "the footnote " + s.label
             : "the story in frame \"" + (s.frames.empty() ? "" : s.frames.front().name) + "\"";
    // Such a story comes from a frame that had no StoryText element, so there is no range to
    // replace.
    if (s.byteEnd == 0) throw Error(where + " has no text in the file to write over");
    if (note) {
      auto bytes = std::make_shared<std::string>(StoryWriter{d, s, text, where}.noteText());
      pieces.push_back({s.byteBegin, s.byteEnd, [bytes, done = false](std::string& out) mutable {
                          if (std::exchange(done, true)) return false;
                          out += *bytes;
                          // Lets go of the footnote's memory as soon as it has been handed over,
                          // while the functions for other stories may still be waiting.
                          std::string().swap(*bytes);
                          return true;
                        }});
      return;
    }
    checkMarks(s, text, where);
    auto w = std::make_shared<StoryPieces>(d, s, text);
    pieces.push_back({s.byteBegin, s.byteEnd, [w](std::string& out) { return w->next(out); }});
  };
  for (std::size_t i = 0; i < d.stories.size(); ++i)
    add(d.stories[i], i < texts.size() ? texts[i] : std::u16string_view(d.stories[i].text), false);
  for (std::size_t i = 0; i < d.notes.size(); ++i) {
    std::size_t t = d.stories.size() + i;
    add(d.notes[i], t < texts.size() ? texts[t] : std::u16string_view(d.notes[i].text), true);
  }
  // Master stories and notes were added after the page stories wherever they stand in the file,
  // and splicing needs the ranges in file order.
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
  Rewrite r;
  for (Piece& p : pieces) {
    r.spans.push_back({p.begin, p.end});
    r.with.push_back(std::move(p.with));
  }
  return r;
}

// `original` must be the same bytes that read() was given, since the spans are offsets into them
// or into their unpacked form.
std::string write(std::string_view original, const Document& d,
                  const std::vector<std::u16string_view>& texts) {
  Rewrite r = rewrite(d, texts);
  // With nothing changed the file comes back byte for byte, without being packed again.
  if (r.spans.empty()) return std::string(original);
  std::string inflated;
  std::string_view bytes = original;
  if (d.gzip) {
    inflated = gunzip(original);
    bytes = inflated;
  }
  std::string out;
  out.reserve(bytes.size() + 1024);
  std::size_t at = 0;
  for (std::size_t k = 0; k < r.spans.size(); ++k) {
    // Copies the stretch before the span, then the new bytes; `at` then skips the old ones.
    out.append(bytes.substr(at, r.spans[k].first - at));
    while (r.with[k](out)) {
    }
    at = r.spans[k].second;
  }
  out.append(bytes.substr(at));
  return d.gzip ? gzip(out) : out;
}

}  // namespace host::embedded::sla
