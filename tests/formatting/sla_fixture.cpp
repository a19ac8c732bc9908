/*
 * Reads a Scribus file with expat into its styles, colours, fonts and the characters of its first
 * StoryText. readSla hands the whole file to the parser, and start and end fill one Reader passed
 * as user data. Characters wait in pending because the para or trail element that carries their
 * paragraph's attributes comes after them in the file.
 */
#include "sla_fixture.h"

#include <expat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/text.h"

namespace fixture {
namespace {

using host::embedded::formatting::Attributes;

struct Reader {
  Document doc;
  bool inStory = false, storyDone = false;
  std::vector<Character> pending;  // the current paragraph, until its end names its style
};

Attributes attributesOf(const XML_Char** atts) {
  Attributes a;
  // expat gives names and values in turn, ended by a null, hence the step of two.
  for (int i = 0; atts[i]; i += 2) a[atts[i]] = host::fromUtf8(atts[i + 1]);
  return a;
}

void start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& r = *static_cast<Reader*>(data);
  std::string n = name;
  Attributes a = attributesOf(atts);
  if (n == "CHARSTYLE") {
    if (a.count("FONT")) r.doc.fonts.push_back(a["FONT"]);
    r.doc.sheet.addCharacterStyle(a);
  } else if (n == "STYLE") {
    r.doc.sheet.addParagraphStyle(a);
  } else if (n == "COLOR") {
    r.doc.colours.push_back(a["NAME"]);
  } else if (n == "StoryText" && !r.storyDone) {
    r.inStory = true;
  } else if (r.inStory && n == "ITEXT") {
    std::u16string text = a["CH"];
    // CH is the text itself; left in, it would count as formatting of the run.
    a.erase("CH");
    if (a.count("FONT")) r.doc.fonts.push_back(a["FONT"]);
    for (char16_t c : text) r.pending.push_back({c, a, {}});
  } else if (r.inStory && (n == "para" || n == "trail")) {
    for (auto& c : r.pending) c.paragraph = a;
    r.doc.story.insert(r.doc.story.end(), r.pending.begin(), r.pending.end());
    r.pending.clear();
    // The u'\r' is added here, after its own paragraph's characters; trail closes the last
    // paragraph without one.
    if (n == "para") r.doc.story.push_back({u'\r', {}, a});
  }
}

void end(void* data, const XML_Char* name) {
  auto& r = *static_cast<Reader*>(data);
  if (r.inStory && std::string(name) == "StoryText") r.inStory = false, r.storyDone = true;
}

}  // namespace

std::string fixturePath(const std::string& name) {
  return std::string(SWAPWRIGHT_FORMATTING_FIXTURES) + "/" + name;
}

Document readSla(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  Reader r;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &r);
  XML_SetElementHandler(p, start, end);
  bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  if (!ok || bytes.empty()) throw std::runtime_error("cannot read " + path);
  return std::move(r.doc);
}

}  // namespace fixture
