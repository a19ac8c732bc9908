#include <algorithm>
#include <stdexcept>

#include "host/embedded/domain/model.h"

namespace host::embedded {

const std::array<BagDef, kBagCount>& bagDefs() {
  using T = PropType;
  static const std::vector<PropDef> kFlags5 = {
      {"includeFootnotes", T::Boolean, true},
      {"includeHiddenLayers", T::Boolean, false},
      {"includeLockedLayersForFind", T::Boolean, false},
      {"includeLockedStoriesForFind", T::Boolean, false},
      {"includeMasterPages", T::Boolean, false},
  };
  // Built from kFlags5, so it has to be initialized after it: 1 + 5 + 1 properties.
  static const std::vector<PropDef> kFlags7 = [] {
    std::vector<PropDef> v{{"caseSensitive", T::Boolean, false}};
    v.insert(v.end(), kFlags5.begin(), kFlags5.end());
    v.push_back({"wholeWord", T::Boolean, false});
    return v;
  }();
  static const std::vector<PropDef> kText = {{"findWhat", T::Text, false}};
  static const std::vector<PropDef> kChange = {{"changeTo", T::Text, false}};
  static const std::vector<PropDef> kGlyph = {{"glyphID", T::Integer, false},
                                              {"appliedFont", T::Text, false}};
  // Entry i must describe the BagKind of value i, because HostState pairs bags with entries by
  // position and Host::preferences indexes by the enum value.
  static const std::array<BagDef, kBagCount> defs = {{
      {BagKind::FindText, "findTextPreferences", kText, true},
      {BagKind::ChangeText, "changeTextPreferences", kChange, true},
      {BagKind::FindGrep, "findGrepPreferences", kText, true},
      {BagKind::ChangeGrep, "changeGrepPreferences", kChange, true},
      {BagKind::FindGlyph, "findGlyphPreferences", kGlyph, true},
      {BagKind::ChangeGlyph, "changeGlyphPreferences", kGlyph, true},
      {BagKind::TextOptions, "voriDizodiTextOptions", kFlags7, false},
      {BagKind::GrepOptions, "voriDizodiGrepOptions", kFlags5, false},
      {BagKind::GlyphOptions, "voriDizodiGlyphOptions", kFlags5, false},
  }};
  return defs;
}

namespace {

std::unique_ptr<CompiledQuery> compileTextQuery(const QuerySets& s) {
  if (s.find.text("findWhat").empty()) return nullptr;
  return compileText({s.find.text("findWhat"), s.change.text("changeTo"),
                      s.options.flag("caseSensitive"), s.options.flag("wholeWord"), s.markers,
                      s.queryTimeLimitSeconds});
}

std::unique_ptr<CompiledQuery> compileGrepQuery(const QuerySets& s) {
  if (s.find.text("findWhat").empty()) return nullptr;
  return compileGrep(
      {s.find.text("findWhat"), s.change.text("changeTo"), s.queryTimeLimitSeconds, s.markers});
}

std::unique_ptr<CompiledQuery> compileGlyphQuery(const QuerySets& s) {
  if (s.find.integer("glyphID") == 0 && s.find.text("appliedFont").empty()) return nullptr;
  return compileGlyph(
      {s.find.text("appliedFont"), static_cast<std::uint32_t>(s.find.integer("glyphID")),
       s.change.text("appliedFont"), static_cast<std::uint32_t>(s.change.integer("glyphID")),
       s.queryTimeLimitSeconds});
}

using Formatted = formatting::FormattedQuerySpec::Kind;

const QueryKindDef kQueryKinds[] = {
    {"text", BagKind::FindText, BagKind::ChangeText, BagKind::TextOptions, "ChangeText", "text",
     &compileTextQuery, Formatted::Text},
    {"grep", BagKind::FindGrep, BagKind::ChangeGrep, BagKind::GrepOptions, "ChangeGrep", "grep",
     &compileGrepQuery, Formatted::Grep},
    {"glyph", BagKind::FindGlyph, BagKind::ChangeGlyph, BagKind::GlyphOptions, "ChangeGlyph",
     "glyph", &compileGlyphQuery, std::nullopt},
};

}  // namespace

std::span<const QueryKindDef> queryKinds() { return kQueryKinds; }

const QueryKindDef& queryKindOf(BagKind find) {
  for (const QueryKindDef& k : kQueryKinds)
    if (k.find == find) return k;
  throw std::logic_error("no query kind has this find set");
}

bool Bag::takesFormatting() const {
  for (const QueryKindDef& k : kQueryKinds)
    if (k.formatted && (def->kind == k.find || def->kind == k.change)) return true;
  return false;
}

// Pushes one value per property in definition order, which keeps an index from find() valid for
// both lists.
void Bag::reset() {
  formatting.clear();
  values.clear();
  for (const auto& p : def->props) {
    switch (p.type) {
      case PropType::Text:
        values.emplace_back(std::u16string());
        break;
      case PropType::Integer:
        values.emplace_back(std::int64_t{0});
        break;
      case PropType::Boolean:
        values.emplace_back(p.defaultFlag);
        break;
    }
  }
}

int Bag::find(std::string_view name) const {
  for (std::size_t i = 0; i < def->props.size(); ++i)
    if (name == def->props[i].name) return static_cast<int>(i);
  return -1;
}

// The name must be one the set defines and its type must match: std::get throws
// std::bad_variant_access on another type.
const std::u16string& Bag::text(std::string_view name) const {
  return std::get<std::u16string>(values[find(name)]);
}
std::int64_t Bag::integer(std::string_view name) const {
  return std::get<std::int64_t>(values[find(name)]);
}
bool Bag::flag(std::string_view name) const { return std::get<bool>(values[find(name)]); }

const std::array<std::u16string_view, 9>& textClasses() {
  static const std::array<std::u16string_view, 9> names = {
      u"InsertionPoint", u"Character",  u"Word", u"TextStyleRange", u"Line",
      u"Paragraph",      u"TextColumn", u"Text", u"TextFrame"};
  return names;
}

// Exact, case-sensitive match: "word" is not "Word".
bool isTextClass(std::u16string_view name) {
  const auto& n = textClasses();
  return std::find(n.begin(), n.end(), name) != n.end();
}

HostState::HostState() {
  for (int i = 0; i < kBagCount; ++i) {
    // Set before reset(), which walks def->props.
    bags[i].def = &bagDefs()[i];
    bags[i].reset();
  }
}

// Compares addresses, not ids or paths.
int HostState::indexOf(const DocumentData* doc) const {
  for (std::size_t i = 0; i < documents.size(); ++i)
    if (documents[i].get() == doc) return static_cast<int>(i);
  return -1;
}

// With stories edited 3 and 2 times and one formatting change this gives 6; Host::step compares it
// with workingEdits.
std::uint64_t DocumentData::edits() const {
  std::uint64_t n = 0;
  for (const auto& s : stories) n += s->text.editCount();
  return n + formattingEdits;
}

std::size_t characterOffset(const StoryText& t, std::size_t unit) {
  return unit >= t.units().size() ? t.characterCount() : t.characterAt(unit);
}

}  // namespace host::embedded
