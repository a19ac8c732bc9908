#include "host/embedded/formatting/formatting.h"

#include <algorithm>
#include <cmath>

#include "host/text.h"

namespace host::embedded::formatting {

const std::array<PropertyDef, kPropertyCount>& properties() {
  using K = ValueKind;
  static const std::array<PropertyDef, kPropertyCount> table = {{
      {Property::ParagraphStyle, "appliedParagraphStyle", K::Name, {}},
      {Property::CharacterStyle, "appliedCharacterStyle", K::Name, {}},
      {Property::Font, "appliedFont", K::Name, {}},
      {Property::FontStyle, "fontStyle", K::Name, {}},
      {Property::PointSize, "pointSize", K::Number, {}},
      {Property::Underline, "underline", K::Flag, {}},
      {Property::StrikeThru, "strikeThru", K::Flag, {}},
      {Property::Capitalization, "capitalization", K::Choice, {u"normal", u"allCaps"}},
      {Property::Position, "position", K::Choice, {u"normal", u"superscript", u"subscript"}},
      {Property::FillColor, "fillColor", K::Name, {}},
  }};
  return table;
}

// The result points into the static table, so it stays valid for the whole run. Only the first
// letter may differ in case: "pointSize" and "PointSize" are found, "POINTSIZE" gives nullptr.
const PropertyDef* findProperty(std::string_view name) {
  for (const auto& d : properties()) {
    std::string_view p = d.name;
    if (p == name) return &d;
    // Automation callers write members capitalised ("PointSize").
    if (!name.empty() && name.size() == p.size() && name[0] == p[0] - 'a' + 'A' &&
        name.substr(1) == p.substr(1))
      return &d;
  }
  return nullptr;
}

bool Settings::empty() const {
  return std::none_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
}

// A character style counts as character formatting too; the paragraph style is the one property
// left out.
bool Settings::hasCharacterFormatting() const {
  for (int i = 0; i < kPropertyCount; ++i)
    if (values[i] && static_cast<Property>(i) != Property::ParagraphStyle) return true;
  return false;
}

// Gives nullptr both when the property is not set and when its value is no string, so callers can
// read nullptr as "no name asked for".
const std::u16string* Settings::name(Property p) const {
  const auto& v = (*this)[p];
  return v ? std::get_if<std::u16string>(&*v) : nullptr;
}

// Passes a good value through unchanged and leaves `error` alone; otherwise returns nullopt with a
// message that starts with the owner and the property name. What it lets through is what matches()
// and applyToRun() count on when they take a value's type for granted.
std::optional<Value> accept(const PropertyDef& d, const Value& given, std::string_view owner,
                            std::string& error) {
  std::string where = std::string(owner) + "." + d.name;
  switch (d.kind) {
    case ValueKind::Name:
      if (auto* s = std::get_if<std::u16string>(&given)) {
        if (!s->empty()) return given;
        error = where + " must name a " +
                (d.property == Property::FillColor ? std::string("colour")
                 : d.property == Property::Font || d.property == Property::FontStyle
                     ? std::string("font")
                     : std::string("style")) +
                ", not be empty";
        return std::nullopt;
      }
      error = where + " must be a string";
      return std::nullopt;
    case ValueKind::Number:
      if (auto* n = std::get_if<double>(&given)) {
        // Both ends are allowed: 1 and 512 pass, while 0.5 and 512.5 get the range message. NaN
        // and infinity are refused as well.
        if (std::isfinite(*n) && *n >= 1 && *n <= 512) return given;
        error = where + " must be a number from 1 to 512";
        return std::nullopt;
      }
      error = where + " must be a number";
      return std::nullopt;
    case ValueKind::Flag:
      if (std::holds_alternative<bool>(given)) return given;
      error = where + " must be true or false";
      return std::nullopt;
    case ValueKind::Choice: {
      std::string list;
      // Built before the type is looked at because both messages below quote it, for example
      // "normal, allCaps". The comparison is exact, so "allcaps" is refused.
      for (auto c : d.choices) list += (list.empty() ? "" : ", ") + host::toUtf8(c);
      if (auto* s = std::get_if<std::u16string>(&given)) {
        if (std::find(d.choices.begin(), d.choices.end(), *s) != d.choices.end()) return given;
        error = where + " must be one of " + list + ", not \"" + host::toUtf8(*s) + "\"";
        return std::nullopt;
      }
      error = where + " must be one of " + list;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string typeError(const PropertyDef& d, std::string_view owner) {
  std::string error;
  // A value of a kind the property never takes says what it takes.
  if (d.kind == ValueKind::Flag)
    accept(d, Value(0.0), owner, error);
  else
    accept(d, Value(false), owner, error);
  return error;
}

// ---- features ----
namespace {

bool contains(const std::vector<std::u16string>& v, std::u16string_view t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

void addFeature(std::vector<std::u16string>& v, std::u16string_view t) {
  if (!contains(v, t)) v.emplace_back(t);
}

void removeFeature(std::vector<std::u16string>& v, std::u16string_view t) {
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
}

// A level names a style only by a name that is set and not empty.
const std::u16string* named(const std::optional<std::u16string>& name) {
  return name && !name->empty() ? &*name : nullptr;
}

// Style parents are names; a file may hold a cycle, which must not hang the host.
constexpr int kMaxDepth = 64;

}  // namespace

bool Effective::has(std::u16string_view feature) const { return contains(features, feature); }

// ---- styles ----
void StyleSheet::addCharacterStyle(Style s) { charStyles_.push_back(std::move(s)); }
void StyleSheet::addParagraphStyle(Style s) { paraStyles_.push_back(std::move(s)); }

const Style* StyleSheet::charStyle(std::u16string_view name) const {
  for (const auto& s : charStyles_)
    if (s.name && *s.name == name) return &s;
  return nullptr;
}

const Style* StyleSheet::paraStyle(std::u16string_view name) const {
  for (const auto& s : paraStyles_)
    if (s.name && *s.name == name) return &s;
  return nullptr;
}

bool StyleSheet::hasCharacterStyle(std::u16string_view name) const {
  return charStyle(name) != nullptr;
}
bool StyleSheet::hasParagraphStyle(std::u16string_view name) const {
  return paraStyle(name) != nullptr;
}

std::u16string StyleSheet::defaultParagraphStyle() const {
  for (const auto& s : paraStyles_)
    if (s.isDefault && s.name) return *s.name;
  return u"Default Paragraph Style";
}

std::vector<const Level*> StyleSheet::chain(const Level& run, const Level& paragraph) const {
  std::vector<const Level*> levels{&run};
  const Level* defaultChar = nullptr;
  for (const auto& s : charStyles_)
    if (s.isDefault) defaultChar = &s.level;
  auto seen = [&](const Level* s) {
    return std::find(levels.begin(), levels.end(), s) != levels.end();
  };
  auto charChain = [&](std::u16string name) {
    for (int depth = 0; depth < kMaxDepth && !name.empty(); ++depth) {
      const Style* s = charStyle(name);
      if (!s || seen(&s->level)) break;
      levels.push_back(&s->level);
      name = s->level.characterStyle.value_or(std::u16string());
    }
  };
  if (const auto* c = named(run.characterStyle)) {
    charChain(*c);
  } else {
    levels.push_back(&paragraph);
    const auto* parent = named(paragraph.paragraphStyle);
    std::u16string name = parent ? *parent : defaultParagraphStyle();
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      const Style* s = paraStyle(name);
      if (!s || seen(&s->level)) break;
      levels.push_back(&s->level);
      // A paragraph style's character formatting comes from its character style when it
      // names one, else from its parent paragraph style.
      if (const auto* c = named(s->level.characterStyle)) {
        charChain(*c);
        break;
      }
      if (const auto* p = named(s->level.paragraphStyle))
        name = *p;
      else if (!s->isDefault)
        name = defaultParagraphStyle();
      else
        break;
    }
  }
  if (defaultChar && !seen(defaultChar)) levels.push_back(defaultChar);
  return levels;
}

Effective StyleSheet::resolve(const Level& run, const Level& paragraph) const {
  auto levels = chain(run, paragraph);
  auto lookup = [&](auto member) -> decltype(&(run.*member)) {
    for (const Level* l : levels)
      if ((l->*member).has_value()) return &(l->*member);
    return nullptr;
  };
  Effective e;
  const auto* parent = named(paragraph.paragraphStyle);
  e.paragraphStyle = parent ? *parent : defaultParagraphStyle();
  const auto* cstyle = named(run.characterStyle);
  e.characterStyle = cstyle ? *cstyle : std::u16string(kNoCharacterStyle);
  if (const auto* f = lookup(&Level::font)) e.font = **f;
  if (const auto* s = lookup(&Level::size)) e.pointSize = **s;
  e.fillColor = u"Black";
  if (const auto* c = lookup(&Level::colour)) e.fillColor = **c;
  for (const Level* l : levels) {
    if (!l->features) continue;
    for (const auto& x : l->features->names) addFeature(e.features, x);
    if (!l->features->inherit) break;
  }
  return e;
}

// ---- fonts ----
void FontCatalog::add(FontName f) {
  if (std::find(faces_.begin(), faces_.end(), f) == faces_.end()) faces_.push_back(std::move(f));
}

void FontCatalog::addDocumentFont(std::u16string fullName) {
  if (std::find(documentFonts_.begin(), documentFonts_.end(), fullName) == documentFonts_.end())
    documentFonts_.push_back(std::move(fullName));
}

// The longest installed family that fits wins: with "DejaVu Sans" and "DejaVu Sans Condensed"
// installed, "DejaVu Sans Condensed Bold" is the latter's "Bold". If no family fits, the last word
// is taken as the face, and a single word is a family with an empty face. The answer thus depends
// on the fonts installed.
FontName FontCatalog::split(std::u16string_view name) const {
  const FontName* best = nullptr;
  for (const auto& f : faces_)
    if (name.size() > f.family.size() && name.substr(0, f.family.size()) == f.family &&
        name[f.family.size()] == u' ' && (!best || f.family.size() > best->family.size()))
      best = &f;
  if (best) return {best->family, std::u16string(name.substr(best->family.size() + 1))};
  auto space = name.rfind(u' ');
  if (space == std::u16string_view::npos) return {std::u16string(name), {}};
  return {std::u16string(name.substr(0, space)), std::u16string(name.substr(space + 1))};
}

bool FontCatalog::knows(std::u16string_view name) const {
  for (const auto& f : faces_)
    if (f.fullName() == name) return true;
  return std::find(documentFonts_.begin(), documentFonts_.end(), name) != documentFonts_.end();
}

bool FontCatalog::knowsFamily(std::u16string_view family) const {
  for (const auto& f : faces_)
    if (f.family == family) return true;
  for (const auto& d : documentFonts_)
    if (split(d).family == family) return true;
  return false;
}

// Tries the usual names of an upright face in turn, so a family listed as Medium, then Regular
// gives Regular. Failing all of them it takes the family's first face, installed ones before those
// of the document; nullopt means the family is unknown.
std::optional<FontName> FontCatalog::plainFace(std::u16string_view family) const {
  std::vector<FontName> all;
  for (const auto& f : faces_)
    if (f.family == family) all.push_back(f);
  for (const auto& d : documentFonts_)
    if (auto f = split(d); f.family == family) all.push_back(f);
  for (std::u16string_view plain : {u"Regular", u"Book", u"Roman", u"Medium", u"Normal"})
    for (const auto& f : all)
      if (f.face == plain) return f;
  if (all.empty()) return std::nullopt;
  return all.front();
}

// ---- find ----
bool matches(const Settings& find, const Effective& e, const FontCatalog& fonts) {
  for (int i = 0; i < kPropertyCount; ++i) {
    const auto& v = find.values[i];
    if (!v) continue;
    const auto* text = std::get_if<std::u16string>(&*v);
    switch (static_cast<Property>(i)) {
      case Property::ParagraphStyle:
        if (e.paragraphStyle != *text) return false;
        break;
      case Property::CharacterStyle:
        if (e.characterStyle != *text) return false;
        break;
      case Property::Font:
        if (auto tab = text->find(u'\t'); tab != std::u16string::npos) {
          FontName want{text->substr(0, tab), text->substr(tab + 1)};
          if (e.font != want.fullName()) return false;
        } else if (fonts.split(e.font).family != *text) {
          return false;
        }
        break;
      case Property::FontStyle:
        if (fonts.split(e.font).face != *text) return false;
        break;
      case Property::PointSize:
        if (std::fabs(e.pointSize - std::get<double>(*v)) > 1e-9) return false;
        break;
      case Property::Underline:
        if (e.has(kUnderline) != std::get<bool>(*v)) return false;
        break;
      case Property::StrikeThru:
        if (e.has(kStrike) != std::get<bool>(*v)) return false;
        break;
      case Property::Capitalization:
        if (e.has(kAllCaps) != (*text == u"allCaps")) return false;
        break;
      case Property::Position:
        if (e.has(kSuperscript) != (*text == u"superscript") ||
            e.has(kSubscript) != (*text == u"subscript"))
          return false;
        break;
      case Property::FillColor:
        if (e.fillColor != *text) return false;
        break;
    }
  }
  return true;
}

// ---- change ----
namespace {

std::string quoted(std::u16string_view s) { return "\"" + host::toUtf8(s) + "\""; }

// The font a change asks for, given the run's current font.
std::optional<std::u16string> targetFont(const Settings& change, const FontName& current,
                                         const FontCatalog& fonts, std::string& error) {
  const std::u16string* font = change.name(Property::Font);
  const std::u16string* face = change.name(Property::FontStyle);
  FontName want = current;
  if (font) {
    if (auto tab = font->find(u'\t'); tab != std::u16string::npos) {
      want = {font->substr(0, tab), font->substr(tab + 1)};
      if (face) want.face = *face;
    } else {
      want.family = *font;
      if (face) {
        want.face = *face;
      } else if (!fonts.knows(want.fullName())) {
        auto plain = fonts.plainFace(*font);
        if (!plain) {
          error =
              "appliedFont: no font named " + quoted(*font) + " is installed or in the document";
          return std::nullopt;
        }
        want = *plain;
      }
    }
  } else if (face) {
    want.face = *face;
  }
  if (!fonts.knows(want.fullName())) {
    error = std::string(face && !font ? "fontStyle" : "appliedFont") + ": no font " +
            quoted(want.family + u"\t" + want.face) + " is installed or in the document";
    return std::nullopt;
  }
  return want.fullName();
}

}  // namespace

std::optional<std::string> missing(const Settings& change, const StyleSheet& sheet,
                                   const std::vector<std::u16string>& colours,
                                   const FontCatalog& fonts) {
  if (const auto* p = change.name(Property::ParagraphStyle); p && !sheet.hasParagraphStyle(*p))
    return "appliedParagraphStyle: the document has no paragraph style " + quoted(*p);
  if (const auto* c = change.name(Property::CharacterStyle);
      c && *c != kNoCharacterStyle && !sheet.hasCharacterStyle(*c))
    return "appliedCharacterStyle: the document has no character style " + quoted(*c);
  if (const auto* c = change.name(Property::FillColor);
      c && *c != u"None" && std::find(colours.begin(), colours.end(), *c) == colours.end())
    return "fillColor: the document has no colour " + quoted(*c);
  const std::u16string* font = change.name(Property::Font);
  const std::u16string* face = change.name(Property::FontStyle);
  if (font) {
    std::u16string family = font->substr(0, font->find(u'\t'));
    bool withFace = font->find(u'\t') != std::u16string::npos || face;
    FontName f{family, face ? *face : withFace ? font->substr(font->find(u'\t') + 1) : u""};
    if (withFace ? !fonts.knows(f.fullName()) : !fonts.knowsFamily(family))
      return "appliedFont: no font " + quoted(withFace ? family + u"\t" + f.face : family) +
             " is installed or in the document";
  }
  return std::nullopt;
}

std::optional<std::string> applyToRun(const Settings& change, Level& run, const Level& paragraph,
                                      const StyleSheet& sheet, const FontCatalog& fonts) {
  Level out = run;
  if (const auto* c = change.name(Property::CharacterStyle)) {
    if (*c == kNoCharacterStyle)
      out.characterStyle.reset();
    else
      out.characterStyle = *c;
  }
  if (change[Property::Font] || change[Property::FontStyle]) {
    std::string error;
    auto font = targetFont(change, fonts.split(sheet.resolve(out, paragraph).font), fonts, error);
    if (!font) return error;
    out.font = *font;
  }
  if (const auto& s = change[Property::PointSize]) out.size = std::get<double>(*s);
  if (const auto* c = change.name(Property::FillColor)) out.colour = *c;
  const auto& underline = change[Property::Underline];
  const auto& strike = change[Property::StrikeThru];
  const std::u16string* caps = change.name(Property::Capitalization);
  const std::u16string* position = change.name(Property::Position);
  if (underline || strike || caps || position) {
    Level without = out;
    without.features.reset();
    std::vector<std::u16string> inherited = sheet.resolve(without, paragraph).features;
    std::vector<std::u16string> want = sheet.resolve(out, paragraph).features;
    auto set = [&](std::u16string_view f, bool on) {
      if (on)
        addFeature(want, f);
      else
        removeFeature(want, f);
    };
    if (underline) set(kUnderline, std::get<bool>(*underline));
    if (strike) set(kStrike, std::get<bool>(*strike));
    if (caps) set(kAllCaps, *caps == u"allCaps");
    if (position) {
      set(kSuperscript, *position == u"superscript");
      set(kSubscript, *position == u"subscript");
    }
    bool keepsInherited = std::all_of(inherited.begin(), inherited.end(),
                                      [&](const auto& f) { return contains(want, f); });
    if (keepsInherited) {
      std::vector<std::u16string> extra;
      for (const auto& f : want)
        if (!contains(inherited, f)) extra.push_back(f);
      if (extra.empty())
        out.features.reset();
      else
        out.features = Features{std::move(extra), true};
    } else {
      // A list that does not inherit replaces what the run's styles have.
      out.features = Features{std::move(want), false};
    }
  }
  run = std::move(out);
  return std::nullopt;
}

void applyToParagraph(const Settings& change, Level& paragraph, const StyleSheet& sheet) {
  const auto* p = change.name(Property::ParagraphStyle);
  if (!p) return;
  // A paragraph in the default style names no style of its own.
  if (*p == sheet.defaultParagraphStyle())
    paragraph.paragraphStyle.reset();
  else
    paragraph.paragraphStyle = *p;
}

}  // namespace host::embedded::formatting
