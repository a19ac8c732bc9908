// How the command line shows stories: their words in quotes, a line for each story,
// and the same as JSON for programs.
#include "host/embedded/cli_stories.h"

#include "host/text.h"

namespace host::embedded {

// Story words and values in quotes, as a terminal shows them (see terminalText).
std::string quotedText(std::u16string_view s) {
  std::string out = "\"";
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* escape = s[i] == u'\r'   ? "\\r"
                         : s[i] == u'\n' ? "\\n"
                         : s[i] == u'\t' ? "\\t"
                         : s[i] == u'"'  ? "\\\""
                         : s[i] == u'\\' ? "\\\\"
                                         : nullptr;
    if (!escape) continue;
    out += terminalText(s.substr(from, i - from));
    out += escape;
    from = i + 1;
  }
  return out + terminalText(s.substr(from)) + "\"";
}

/// A story's first six words (all of it when it is shorter).
std::u16string_view firstWords(std::u16string_view t) {
  std::size_t cut = 0, words = 0;
  while (cut < t.size() && words < 6) {
    if (t[cut] == u' ' && cut > 0 && t[cut - 1] != u' ') ++words;
    if (words < 6) ++cut;
  }
  return t.substr(0, cut);
}

/// A story for people: its number, where it stands and its first words.
std::string storyLine(const DocumentData& d, std::size_t i) {
  const StoryData& s = *d.stories[i];
  const StoryProperties& p = s.properties;
  std::string line = "story " + std::to_string(i + 1) + ":";
  if (p.footnote) line += " footnote";
  if (p.masterPage) line += " master page";
  if (p.pathText) line += " path text";
  if (p.cellRow >= 0)
    line += " table cell (row " + std::to_string(p.cellRow + 1) + ", column " +
            std::to_string(p.cellColumn + 1) + ")";
  if (!p.layer.empty()) line += " layer \"" + terminalText(p.layer) + "\"";
  if (p.layerHidden) line += " (hidden)";
  if (p.layerLocked) line += " (locked layer)";
  if (p.locked) line += " locked frame";
  std::u16string_view t = s.text.units(), first = firstWords(t);
  line += ", " + std::to_string(s.text.characterCount()) + " characters: ";
  line += quotedText(first) + (first.size() < t.size() ? "..." : "");
  return line;
}

/// The same for programs: every story of the document with where it stands.
nlohmann::json storiesJson(const DocumentData& d) {
  using nlohmann::json;
  json list = json::array();
  for (std::size_t i = 0; i < d.stories.size(); ++i) {
    const StoryData& s = *d.stories[i];
    const StoryProperties& p = s.properties;
    std::u16string_view t = s.text.units(), first = firstWords(t);
    list.push_back(
        {{"number", i + 1},
         {"characters", s.text.characterCount()},
         {"firstWords", toUtf8(first)},
         {"complete", first.size() == t.size()},
         {"layer", toUtf8(p.layer)},
         {"layerHidden", p.layerHidden},
         {"layerLocked", p.layerLocked},
         {"lockedFrame", p.locked},
         {"masterPage", p.masterPage},
         {"footnote", p.footnote},
         {"pathText", p.pathText},
         {"tableCell", p.cellRow >= 0 ? json{{"row", p.cellRow + 1}, {"column", p.cellColumn + 1}}
                                      : json(nullptr)}});
  }
  return list;
}

}  // namespace host::embedded
