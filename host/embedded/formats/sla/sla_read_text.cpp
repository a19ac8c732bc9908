// Interning attribute lists, and reading the text of a footnote.
#include <algorithm>
#include <cstdio>

#include "host/embedded/formats/sla/sla_read.h"
#include "host/embedded/formats/sla/sla_shared.h"

namespace host::embedded::sla {

Attributes attributesOf(const XML_Char** atts, std::initializer_list<std::string_view> skip) {
  Attributes a;
  for (int i = 0; atts[i]; i += 2) {
    std::string_view n = atts[i];
    if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
    a.list.emplace_back(atts[i], atts[i + 1]);
  }
  return a;
}

std::uint32_t Interner::intern(Attributes a) {
  key_.clear();
  for (const auto& [n, v] : a.list) addToKey(n, v);
  auto it = interned_.find(key_);
  if (it != interned_.end()) return it->second;
  auto index = static_cast<std::uint32_t>(into_.size());
  interned_.emplace(key_, index);
  into_.push_back(std::move(a));
  return index;
}
std::uint32_t Interner::intern(const XML_Char** atts,
                               std::initializer_list<std::string_view> skip) {
  key_.clear();
  for (int i = 0; atts[i]; i += 2)
    if (std::find(skip.begin(), skip.end(), std::string_view(atts[i])) == skip.end())
      addToKey(atts[i], atts[i + 1]);
  auto it = interned_.find(key_);
  if (it != interned_.end()) return it->second;
  return intern(attributesOf(atts, skip));
}
void Interner::addToKey(std::string_view name, std::string_view value) {
  key_ += name;
  key_ += '\0';
  key_ += value;
  key_ += '\0';
}

namespace {

// The text of a footnote: <SCRIBUSTEXT ><defaultstyle /><p ><style .../><span >
// <charstyle .../>text</span></p>...</SCRIBUSTEXT>.
struct NoteReader {
  Interner& names;
  XML_Parser parser;
  std::string_view xml;
  Story& s;
  StoryBuilder b;
  std::string error;
  int paragraphs = 0;
  std::uint32_t paragraphStyle = 0, run = 0;
  bool inSpan = false;
  std::uint64_t limit;
  NoteReader(Interner& n, XML_Parser p, std::string_view x, Story& story, std::uint64_t l)
      : names(n), parser(p), xml(x), s(story), b(story), limit(l) {}

  // Entities in a footnote's own text can make a few bytes a great deal of text.
  bool tooLong() {
    if (s.text.size() * sizeof(char16_t) <= limit) return false;
    char mb[32];
    std::snprintf(mb, sizeof mb, "%g", static_cast<double>(limit) / (1 << 20));
    fail(std::string("its text is over ") + mb +
         " MB, the most a footnote may hold (footnoteSizeLimitMegabytes in settings.json)");
    return true;
  }

  void start(std::string_view name, const XML_Char** atts) {
    if (name == "SCRIBUSTEXT") return;
    if (name == "defaultstyle") {
      std::size_t at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
      s.defaultStyle =
          std::string(xml.substr(at, static_cast<std::size_t>(XML_GetCurrentByteCount(parser))));
      return;
    }
    if (name == "p") {
      if (paragraphs++ > 0) b.paragraphEnd(paragraphStyle);
      paragraphStyle = 0;
      return;
    }
    if (name == "style") {
      paragraphStyle = names.intern(atts, {});
      return;
    }
    if (name == "span") {
      inSpan = true;
      run = 0;
      return;
    }
    if (name == "charstyle") {
      run = names.intern(atts, {});
      return;
    }
    if (char16_t c = characterOf(name)) {
      b.unit(c, run);
      tooLong();
      return;
    }
    fail("<" + std::string(name) + "> is an element this host does not know");
  }
  void end(std::string_view name) {
    if (name == "span") inSpan = false;
  }
  void characters(std::string_view text) {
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
    tooLong();
  }
  void fail(const std::string& message) {
    if (error.empty()) error = message;
    XML_StopParser(parser, XML_FALSE);
  }
};

}  // namespace

std::string readNoteText(Interner& names, std::string_view xml, Story& story, std::uint64_t limit) {
  Parser owned(XML_ParserCreate("UTF-8"));
  XML_Parser p = owned.get();
  NoteReader n(names, p, xml, story, limit);
  XML_SetUserData(p, &n);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        static_cast<NoteReader*>(u)->start(name, atts);
      },
      [](void* u, const XML_Char* name) { static_cast<NoteReader*>(u)->end(name); });
  XML_SetCommentHandler(p, [](void* u, const XML_Char*) {
    Story& s = static_cast<NoteReader*>(u)->s;
    if (s.refusal.empty()) s.refusal = "holds a comment";
  });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
    static_cast<NoteReader*>(u)->characters(std::string_view(s, static_cast<std::size_t>(len)));
  });
  if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_ERROR &&
      n.error.empty())
    n.error = std::string("its text is not well-formed: ") + XML_ErrorString(XML_GetErrorCode(p));
  n.b.finish(n.paragraphStyle);
  return n.error;
}

}  // namespace host::embedded::sla
