#pragma once
// The reader of a Scribus document's elements, event by event: the whole file's (read())
// and a long story's parts' (StoryParts) alike.
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_read.h"
#include "host/embedded/formats/sla/sla_shared.h"
#include "host/text.h"

namespace host::embedded::sla {

using Object = ReadItem;

// The elements of a story, which 1.4 keeps directly in its frame.
inline bool storyElement(std::string_view name) {
  return name == "ITEXT" || name == "para" || name == "trail" || name == "var" || name == "MARK" ||
         characterOf(name) != 0;
}

inline std::int64_t toInt(const char* s, std::int64_t fallback) {
  if (!s) return fallback;
  std::int64_t v = fallback;
  const char* b = s;
  const char* e = b + std::strlen(s);
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc()) return fallback;
  return v;
}

inline double toDouble(const char* s) {
  double v = 0;
  if (s && *s) std::from_chars(s + (*s == '+'), s + std::strlen(s), v);
  return v;
}

struct Reader {
  XML_Parser parser = nullptr;
  std::string_view bytes;
  // Where expat's offsets stand in `bytes`: a part's parser starts within them, and the
  // whole file's skips the stories its parts read.
  std::size_t shift = 0;
  bool part = false;  // reads one part of a story, wrapped in an element of its own
  bool doctype = false;
  std::size_t planned = std::string_view::npos;  // where a story the parts may read begins
  bool armed = false;                            // and that story has begun there
  Limits limits;
  Document doc;
  Interner names{doc.attributes};
  std::vector<std::string> failure;  // first message
  unsigned long failLine = 0, failColumn = 0;
  bool versionChecked = false;
  int depth = 0;
  std::vector<Object> objects;  // open page items (groups nest)
  std::vector<Object> texts;    // text frames, texts on paths and tables, in file order
  int storyDepth = -1;          // depth of the open StoryText (or frame), -1 when none
  bool frameStory = false;      // the open story's elements stand in the frame itself
  std::string storyEndedBy;     // the element after a frame story's last one
  std::size_t storyEnd = 0;     // a frame story's: where its last element so far ends
  int cellDepth = -1;           // depth of the open Cell of a table, -1 when none
  int cellRow = -1, cellColumn = -1;
  std::int64_t positions[2] = {0, 0};  // top-level page and master-page items so far
  bool anyItemId = false;
  // A paragraph end with children (its own tab stops): kept as they are, unread.
  int paragraphDepth = -1;
  bool paragraphIsTrail = false;
  Attributes paragraph;
  std::size_t childrenBegin = 0;
  std::unique_ptr<StoryBuilder> builder;
  std::size_t defaultStyleStart = 0;
  bool inDefaultStyle = false;
  std::uint32_t trail = 0;
  struct NoteRead {
    std::string label;
    Story story;
  };
  std::vector<NoteRead> notes;

  void stop(const std::string& message) {
    if (failure.empty()) {
      failure.push_back(message);
      failLine = XML_GetCurrentLineNumber(parser);
      failColumn = XML_GetCurrentColumnNumber(parser) + 1;
    }
    XML_StopParser(parser, XML_FALSE);
  }

  // Inside what an entity reference stands for, expat gives the reference's bytes (or
  // none), never a tag's.
  bool fromEntity() const {
    return XML_GetCurrentByteCount(parser) == 0 || bytes.compare(eventBegin(), 1, "<") != 0;
  }
  // Something in the open story that writing it anew would not keep.
  void inStory(const char* what) {
    if (builder && builder->s.refusal.empty()) builder->s.refusal = what;
  }

  std::size_t eventBegin() const {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)) + shift;
  }
  std::size_t eventEnd() const {
    return eventBegin() + static_cast<std::size_t>(XML_GetCurrentByteCount(parser));
  }

  static const char* attr(const XML_Char** atts, std::string_view name) {
    for (int i = 0; atts[i]; i += 2)
      if (name == atts[i]) return atts[i + 1];
    return nullptr;
  }

  void checkRoot(std::string_view name, const XML_Char** atts) {
    versionChecked = true;
    const char* v = attr(atts, "Version");
    std::string version = v ? v : "";
    if (name != "SCRIBUSUTF8NEW" && name != "SCRIBUSUTF8" && name != "SCRIBUS") {
      stop("not a Scribus document (its root element is <" + std::string(name) + ">)");
      return;
    }
    doc.version = version;
    if (std::string why = versionRefusal(name, version); !why.empty()) stop(why);
  }

  // Where the element that starts now stands on its line: the whitespace before it.
  std::string indentBefore(std::size_t at) const {
    std::size_t lineStart = bytes.rfind('\n', at ? at - 1 : 0);
    lineStart = lineStart == std::string_view::npos || at == 0 ? 0 : lineStart + 1;
    std::string_view lead = bytes.substr(lineStart, at - lineStart);
    return lead.find_first_not_of(" \t") == std::string_view::npos ? std::string(lead) : "";
  }

  void beginStory(Story& story) {
    story.byteBegin = eventBegin();
    story.indent = indentBefore(story.byteBegin);
    if (fromEntity()) story.refusal = "comes from an entity reference";
    std::size_t lineStart = bytes.rfind('\n', story.byteBegin ? story.byteBegin - 1 : 0);
    if (lineStart != std::string_view::npos && lineStart > 0 && bytes[lineStart - 1] == '\r')
      story.newline = "\r\n";
    builder = std::make_unique<StoryBuilder>(story);
    trail = 0;
  }
  void finishStory(std::size_t byteEnd) {
    builder->s.byteEnd = byteEnd;
    builder->finish(trail);
    builder.reset();
    storyDepth = -1;
    frameStory = false;
  }

  void start(const XML_Char* nameC, const XML_Char** atts) {
    std::string_view name = nameC;
    ++depth;
    if (!versionChecked) {
      if (part) {  // the wrapper: its children are the story's
        versionChecked = true;
        return;
      }
      checkRoot(name, atts);
      return;
    }
    if (storyDepth >= 0) {
      // A frame's story ends at the first of its children that is no story element.
      if (!(frameStory && depth == storyDepth + 1 && !storyElement(name))) {
        storyChild(name, atts);
        return;
      }
      finishStory(storyEnd);
      storyEndedBy = name;
    }
    if (!objects.empty() && objects.back().depth == depth - 1 && objects.back().holdsText() &&
        storyElement(name)) {
      Object& o = objects.back();
      if (o.hasStory) {
        stop("<" + storyEndedBy + "> among the text of frame \"" + o.frame.name +
             "\" is an element this host does not know");
        return;
      }
      o.hasStory = true;
      o.story.inFrame = true;
      storyDepth = depth - 1;
      frameStory = true;
      beginStory(o.story);
      storyChild(name, atts);
      return;
    }
    if (name == "PAGEOBJECT" || name == "MASTEROBJECT") {
      Object o;
      o.master = name == "MASTEROBJECT";
      o.depth = depth;
      if (objects.empty()) o.position = positions[o.master ? 1 : 0]++;
      o.frame.type = static_cast<int>(toInt(attr(atts, "PTYPE"), 0));
      o.frame.name = attrOr(atts, "ANNAME");
      o.frame.itemId = toInt(attr(atts, "ItemID"), -1);
      anyItemId = anyItemId || attr(atts, "ItemID");
      o.frame.page = static_cast<int>(toInt(attr(atts, "OwnPage"), -1));
      o.frame.masterPage = attrOr(atts, "OnMasterPage");
      o.frame.layer = static_cast<int>(toInt(attr(atts, "LAYER"), 0));
      o.frame.locked = attrOr(atts, "LOCK") == "1";
      o.frame.x = toDouble(attr(atts, "XPOS"));
      o.frame.y = toDouble(attr(atts, "YPOS"));
      o.noteFrame = attrOr(atts, "isNoteFrame") == "1";
      o.next = toInt(attr(atts, "NEXTITEM"), -1);
      o.back = toInt(attr(atts, "BACKITEM"), -1);
      o.story.kind = o.master ? StoryKind::Master : StoryKind::Page;
      objects.push_back(std::move(o));
      return;
    }
    if (name == "Cell" && !objects.empty() && objects.back().frame.type == 16) {
      cellDepth = depth;
      cellRow = static_cast<int>(toInt(attr(atts, "Row"), 0));
      cellColumn = static_cast<int>(toInt(attr(atts, "Column"), 0));
      return;
    }
    Story* story = nullptr;
    if (name == "StoryText" && !objects.empty()) {
      Object& o = objects.back();
      if (o.depth == depth - 1 && o.holdsText() && !o.hasStory) {
        o.hasStory = true;
        story = &o.story;
      } else if (o.frame.type == 16 && cellDepth == depth - 1) {
        story = &o.cells.emplace_back();
        story->row = std::max(cellRow, 0);
        story->column = std::max(cellColumn, 0);
        cellDepth = -1;  // one story a cell
      }
    }
    if (story) {
      storyDepth = depth;
      beginStory(*story);
      if (!story->refusal.empty()) return;
      story->startTag = std::string(bytes.substr(eventBegin(), eventEnd() - eventBegin()));
      if (XML_GetCurrentByteCount(parser) > 1 && story->startTag.size() >= 2 &&
          story->startTag.compare(story->startTag.size() - 2, 2, "/>") == 0) {
        story->startTag = "<StoryText>";
        return;
      }
      // Room for the text at once, so a long story is never copied as it grows: it has
      // fewer units than its element has bytes (memory not written to costs nothing).
      // The first "</StoryText" after it is its end tag, or within it (a comment).
      if (std::size_t close = bytes.find("</StoryText", eventEnd());
          close != std::string_view::npos)
        story->text.reserve(close - eventEnd());
      // An internal DTD subset could give the story's elements attributes or entities
      // that a part, read on its own, would not know of.
      armed = eventEnd() == planned && !doctype;
      return;
    }
    if (name == "LAYERS") {
      Layer l;
      l.number = static_cast<int>(toInt(attr(atts, "NUMMER"), 0));
      l.name = attrOr(atts, "NAME");
      l.visible = attrOr(atts, "SICHTBAR", "1") != "0";
      l.printable = attrOr(atts, "DRUCKEN", "1") != "0";
      l.locked = attrOr(atts, "EDIT", "1") == "0";
      doc.layers.push_back(std::move(l));
      return;
    }
    if (name == "CHARSTYLE") {
      doc.characterStyles.push_back(attributesOf(atts, {}));
      return;
    }
    if (name == "COLOR") {
      doc.colours.push_back(attrOr(atts, "NAME"));
      return;
    }
    if (name == "STYLE") {
      doc.paragraphStyles.push_back(attributesOf(atts, {}));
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
    if (paragraphDepth >= 0 && depth > paragraphDepth) return;  // kept as the file has it
    if (depth != storyDepth + 1) {
      stop("a <" + std::string(name) + "> inside a text run, which this host does not know");
      return;
    }
    if (frameStory) storyEnd = eventEnd();
    StoryBuilder& b = *builder;
    if (fromEntity()) inStory("holds elements from an entity reference");
    if (name == "DefaultStyle") {
      inDefaultStyle = true;
      defaultStyleStart = eventBegin();
      b.s.defaultStyle = std::string(bytes.substr(eventBegin(), eventEnd() - eventBegin()));
      return;
    }
    if (name == "ITEXT") {
      std::uint32_t a = names.intern(atts, {"CH", "Unicode"});
      if (const char* ch = attr(atts, "CH"))
        if (char16_t bad = b.text(ch, a)) {
          stop("the text holds " + hex(bad) + ", a character this host keeps for its markers");
          return;
        }
      if (const char* u = attr(atts, "Unicode")) {
        std::int64_t cp = toInt(u, -1);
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
    if (name == "para" || name == "trail") {
      std::string_view tag = bytes.substr(eventBegin(), eventEnd() - eventBegin());
      if (tag.size() < 2 || tag.substr(tag.size() - 2) != "/>") {
        // Children follow (a paragraph's own tab stops): it is taken at its end tag.
        paragraphDepth = depth;
        paragraphIsTrail = name == "trail";
        paragraph = attributesOf(atts, {});
        childrenBegin = eventEnd();
        return;
      }
      if (name == "para")
        b.paragraphEnd(names.intern(atts, {}));
      else
        trail = names.intern(atts, {});
      return;
    }
    if (name == "breakline") {
      // Scribus writes it bare; on reading it takes the run before it.
      b.unit(u'\n', b.lastAttributes());
      return;
    }
    if (char16_t c = characterOf(name)) {
      b.unit(c, names.intern(atts, {}));
      return;
    }
    if (name == "var") {
      std::string kind = attrOr(atts, "name");
      if (kind != "pgno" && kind != "pgco") {
        stop("<var name=\"" + kind + "\"> is a variable this host does not know");
        return;
      }
      b.unit(kind == "pgno" ? kPageNumber : kPageCount, names.intern(atts, {"name"}));
      return;
    }
    if (name == "MARK") {
      Attributes label;
      for (const char* n : {"label", "type"})
        if (const char* v = attr(atts, n)) label.list.emplace_back(n, v);
      std::string type = attrOr(atts, "type");
      b.s.marks.push_back({b.s.text.size(), names.intern(std::move(label))});
      b.unit(type == "4" ? kFootnoteReference : kOtherMark, names.intern(atts, {"label", "type"}));
      return;
    }
    stop("<" + std::string(name) + "> in a story is an element this host does not know");
  }

  void end(const XML_Char* nameC) {
    std::string_view name = nameC;
    if (part && depth == 1) {  // the wrapper's end: the story goes on after this part
      --depth;
      return;
    }
    if (storyDepth >= 0 && depth == paragraphDepth) {
      paragraphDepth = -1;
      paragraph.list.emplace_back(kChildren,
                                  bytes.substr(childrenBegin, eventBegin() - childrenBegin));
      std::uint32_t p = names.intern(std::move(paragraph));
      paragraph = {};
      if (paragraphIsTrail)
        trail = p;
      else
        builder->paragraphEnd(p);
    }
    if (frameStory && depth == storyDepth + 1 && XML_GetCurrentByteCount(parser))
      storyEnd = eventEnd();
    if (frameStory && depth == storyDepth) finishStory(storyEnd);  // the frame's end: go on
    if (storyDepth >= 0) {
      if (depth == storyDepth + 1 && name == "DefaultStyle" && inDefaultStyle) {
        inDefaultStyle = false;
        std::size_t e = XML_GetCurrentByteCount(parser) ? eventEnd() : 0;
        if (e)
          builder->s.defaultStyle =
              std::string(bytes.substr(defaultStyleStart, e - defaultStyleStart));
      }
      if (depth == storyDepth) {
        Story& s = builder->s;
        finishStory(XML_GetCurrentByteCount(parser) ? eventEnd() : s.byteBegin + s.startTag.size());
      }
      --depth;
      return;
    }
    if ((name == "PAGEOBJECT" || name == "MASTEROBJECT") && !objects.empty() &&
        objects.back().depth == depth) {
      Object o = std::move(objects.back());
      objects.pop_back();
      if (o.holdsText() || o.frame.type == 16)
        texts.push_back(std::move(o));
      else if (!o.noteFrame)
        doc.items.push_back({o.frame.name, o.frame.page, o.frame.type});
    }
    if (depth == cellDepth) cellDepth = -1;
    --depth;
  }

  // Gives `p`'s events to this reader.
  void attach(XML_Parser p) {
    parser = p;
    XML_SetUserData(p, this);
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* name, const XML_Char** atts) {
          static_cast<Reader*>(u)->start(name, atts);
        },
        [](void* u, const XML_Char* name) { static_cast<Reader*>(u)->end(name); });
    XML_SetCommentHandler(
        p, [](void* u, const XML_Char*) { static_cast<Reader*>(u)->inStory("holds a comment"); });
    XML_SetStartCdataSectionHandler(
        p, [](void* u) { static_cast<Reader*>(u)->inStory("holds a CDATA section"); });
    XML_SetProcessingInstructionHandler(p, [](void* u, const XML_Char*, const XML_Char*) {
      static_cast<Reader*>(u)->inStory("holds a processing instruction");
    });
    XML_SetStartDoctypeDeclHandler(p, [](void* u, const XML_Char*, const XML_Char*, const XML_Char*,
                                         int) { static_cast<Reader*>(u)->doctype = true; });
  }

  // A footnote: the Text attribute holds a whole XML document of its own.
  void note(const XML_Char** atts) {
    NoteRead n;
    n.label = attrOr(atts, "Master");
    const char* text = attr(atts, "Text");
    if (!text) return;
    bool found = false;
    if (fromEntity()) {
      n.story.refusal = "comes from an entity reference";
      found = true;
    }
    // Where the value stands in the file: the start tag is well-formed (expat read it),
    // so its attributes are name, '=', a quoted value, in turn.
    std::string_view tag = bytes.substr(eventBegin(), eventEnd() - eventBegin());
    std::size_t i = found ? std::string_view::npos : tag.find_first_of(" \t\r\n");
    while (i != std::string_view::npos && i < tag.size()) {
      i = tag.find_first_not_of(" \t\r\n", i);
      if (i == std::string_view::npos || tag[i] == '/' || tag[i] == '>') break;
      std::size_t eq = tag.find('=', i);
      std::string_view attrName = tag.substr(i, eq - i);
      while (!attrName.empty() &&
             std::string_view(" \t\r\n").find(attrName.back()) != std::string_view::npos)
        attrName.remove_suffix(1);
      std::size_t q = tag.find_first_of("\"'", eq);
      std::size_t qe = tag.find(tag[q], q + 1);
      if (attrName == "Text") {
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
    std::string err = readNoteText(names, text, n.story, limits.footnoteBytes);
    if (!err.empty()) {
      stop("the footnote " + n.label + ": " + err);
      return;
    }
    notes.push_back(std::move(n));
  }
};

/// The bodies of long StoryText elements (`spans` of the file's bytes, in file order),
/// each read in parts on threads of their own from the moment this is made, while the
/// whole file's parser reaches them.
class StoryParts {
 public:
  StoryParts(std::string_view bytes, const Limits& limits,
             const std::vector<std::pair<std::size_t, std::size_t>>& spans, const Split& split);
  StoryParts(const StoryParts&) = delete;
  StoryParts& operator=(const StoryParts&) = delete;
  ~StoryParts();
  /// Joins the parts of the body that begins at `begin` into the story `r` has just begun
  /// there, as `r` would have read them; false, with nothing of `r` changed, when they do
  /// not join to that (a part breaks a comment or an element, or leans on what came
  /// before it).
  bool join(Reader& r, std::size_t begin);

  struct Part;  // one part of a body, and what reading it gave

 private:
  struct Body {
    std::size_t begin = 0;
    std::vector<std::unique_ptr<Part>> parts;
    std::vector<std::thread> threads;
  };
  void wait(Body& b);
  std::vector<Body> bodies_;
};

}  // namespace host::embedded::sla
