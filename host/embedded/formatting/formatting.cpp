#include "host/embedded/formatting/formatting.h"

#include <algorithm>
#include <charconv>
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

bool Settings::hasCharacterFormatting() const {
  for (int i = 0; i < kPropertyCount; ++i)
    if (values[i] && static_cast<Property>(i) != Property::ParagraphStyle) return true;
  return false;
}

const std::u16string* Settings::name(Property p) const {
  const auto& v = (*this)[p];
  return v ? std::get_if<std::u16string>(&*v) : nullptr;
}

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
  Value wrong = d.kind == ValueKind::Flag ? Value(0.0) : Value(false);
  accept(d, wrong, owner, error);
  return error;
}

// ---- features ----
namespace {

constexpr std::u16string_view kInherit = u"inherit";
// The order Scribus writes them in.
constexpr std::array<std::u16string_view, 11> kFeatureOrder = {
    u"bold",      u"italic",  u"underline", u"underlinewords", u"strike",   u"superscript",
    u"subscript", u"outline", u"shadowed",  u"allcaps",        u"smallcaps"};

std::vector<std::u16string> tokens(std::u16string_view s) {
  std::vector<std::u16string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == u' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != u' ') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool contains(const std::vector<std::u16string>& v, std::u16string_view t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

void addFeature(std::vector<std::u16string>& v, std::u16string_view t) {
  if (!contains(v, t)) v.emplace_back(t);
}

void removeFeature(std::vector<std::u16string>& v, std::u16string_view t) {
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
}

std::size_t rank(std::u16string_view t) {
  auto it = std::find(kFeatureOrder.begin(), kFeatureOrder.end(), t);
  return static_cast<std::size_t>(it - kFeatureOrder.begin());
}

std::u16string joinFeatures(std::vector<std::u16string> v, bool inherit) {
  std::stable_sort(v.begin(), v.end(),
                   [](const auto& a, const auto& b) { return rank(a) < rank(b); });
  std::u16string out = inherit ? std::u16string(kInherit) : std::u16string();
  for (const auto& t : v) out += (out.empty() ? u"" : u" ") + t;
  return out;
}

const std::u16string* get(const Attributes& a, std::string_view key) {
  auto it = a.find(key);
  return it == a.end() ? nullptr : &it->second;
}

bool isDefault(const Attributes& a) {
  const std::u16string* d = get(a, "DefaultStyle");
  return d && *d == u"1";
}

double number(const std::u16string& s, double fallback) {
  std::string t = host::toUtf8(s);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size() ? v : fallback;
}

// Style parents are names; a file may hold a cycle, which must not hang the host.
constexpr int kMaxDepth = 64;

}  // namespace

bool Effective::has(std::u16string_view feature) const { return contains(features, feature); }

std::u16string formatNumber(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return host::fromUtf8(std::string_view(buf, ec == std::errc() ? p - buf : 0));
}

// ---- attribute lists ----
Attributes fromOrdered(const OrderedAttributes& a) {
  Attributes out;
  for (const auto& [k, v] : a) out[k] = host::fromUtf8(v);
  return out;
}

void updateOrdered(const Attributes& updated, OrderedAttributes& ordered) {
  // The order Scribus writes a run's and a paragraph end's attributes in; a paragraph's
  // own attributes (ALIGN, LINESP, ...) come after PARENT and before the character ones.
  static constexpr std::array<std::string_view, 28> kOrder = {
      "PARENT", "",       "CPARENT",       "FONT",   "FONTSIZE",  "FONTFEATURES", "FEATURES",
      "FCOLOR", "FSHADE", "HyphenWordMin", "SCOLOR", "BGCOLOR",   "BGSHADE",      "SSHADE",
      "TXTSHX", "TXTSHY", "TXTOUT",        "TXTULP", "TXTULW",    "TXTSTP",       "TXTSTW",
      "SCALEH", "SCALEV", "BASEO",         "KERN",   "wordTrack", "LANGUAGE",     "CH"};
  auto rank = [](std::string_view k) {
    auto it = std::find(kOrder.begin(), kOrder.end(), k);
    return it == kOrder.end() ? std::size_t{1} : static_cast<std::size_t>(it - kOrder.begin());
  };
  for (std::string_view key : {"PARENT", "CPARENT", "FONT", "FONTSIZE", "FEATURES", "FCOLOR"}) {
    auto it =
        std::find_if(ordered.begin(), ordered.end(), [&](const auto& p) { return p.first == key; });
    const std::u16string* want = get(updated, key);
    if (!want) {
      if (it != ordered.end()) ordered.erase(it);
      continue;
    }
    std::string value = host::toUtf8(*want);
    if (it != ordered.end()) {
      it->second = std::move(value);
      continue;
    }
    auto at = std::find_if(ordered.begin(), ordered.end(),
                           [&](const auto& p) { return rank(p.first) > rank(key); });
    ordered.insert(at, {std::string(key), std::move(value)});
  }
}

// ---- styles ----
void StyleSheet::addCharacterStyle(Attributes a) { charStyles_.push_back(std::move(a)); }
void StyleSheet::addParagraphStyle(Attributes a) { paraStyles_.push_back(std::move(a)); }

const Attributes* StyleSheet::charStyle(std::u16string_view name) const {
  for (const auto& s : charStyles_)
    if (const auto* n = get(s, "CNAME"); n && *n == name) return &s;
  return nullptr;
}

const Attributes* StyleSheet::paraStyle(std::u16string_view name) const {
  for (const auto& s : paraStyles_)
    if (const auto* n = get(s, "NAME"); n && *n == name) return &s;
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
    if (isDefault(s))
      if (const auto* n = get(s, "NAME")) return *n;
  return u"Default Paragraph Style";
}

std::vector<const Attributes*> StyleSheet::chain(const Attributes& run,
                                                 const Attributes& paragraph) const {
  std::vector<const Attributes*> levels{&run};
  const Attributes* defaultChar = nullptr;
  for (const auto& s : charStyles_)
    if (isDefault(s)) defaultChar = &s;
  auto seen = [&](const Attributes* s) {
    return std::find(levels.begin(), levels.end(), s) != levels.end();
  };
  auto charChain = [&](std::u16string name) {
    for (int depth = 0; depth < kMaxDepth && !name.empty(); ++depth) {
      const Attributes* s = charStyle(name);
      if (!s || seen(s)) break;
      levels.push_back(s);
      const auto* parent = get(*s, "CPARENT");
      name = parent ? *parent : std::u16string();
    }
  };
  const auto* cparent = get(run, "CPARENT");
  if (cparent && !cparent->empty()) {
    charChain(*cparent);
  } else {
    levels.push_back(&paragraph);
    const auto* parent = get(paragraph, "PARENT");
    std::u16string name = parent && !parent->empty() ? *parent : defaultParagraphStyle();
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      const Attributes* s = paraStyle(name);
      if (!s || seen(s)) break;
      levels.push_back(s);
      // A paragraph style's character attributes come from its character style when it
      // names one, else from its parent paragraph style.
      if (const auto* c = get(*s, "CPARENT"); c && !c->empty()) {
        charChain(*c);
        break;
      }
      const auto* p = get(*s, "PARENT");
      if (p && !p->empty())
        name = *p;
      else if (!isDefault(*s))
        name = defaultParagraphStyle();
      else
        break;
    }
  }
  if (defaultChar && !seen(defaultChar)) levels.push_back(defaultChar);
  return levels;
}

Effective StyleSheet::resolve(const Attributes& run, const Attributes& paragraph) const {
  auto levels = chain(run, paragraph);
  auto lookup = [&](std::string_view key) -> const std::u16string* {
    for (const Attributes* l : levels)
      if (const auto* v = get(*l, key)) return v;
    return nullptr;
  };
  Effective e;
  const auto* parent = get(paragraph, "PARENT");
  e.paragraphStyle = parent && !parent->empty() ? *parent : defaultParagraphStyle();
  const auto* cparent = get(run, "CPARENT");
  e.characterStyle = cparent && !cparent->empty() ? *cparent : std::u16string(kNoCharacterStyle);
  if (const auto* f = lookup("FONT")) e.font = *f;
  if (const auto* s = lookup("FONTSIZE")) e.pointSize = number(*s, 12);
  e.fillColor = u"Black";
  if (const auto* c = lookup("FCOLOR")) e.fillColor = *c;
  for (const Attributes* l : levels) {
    const auto* f = get(*l, "FEATURES");
    if (!f) continue;
    auto t = tokens(*f);
    for (const auto& x : t)
      if (x != kInherit) addFeature(e.features, x);
    if (!contains(t, kInherit)) break;
  }
  return e;
}

// ---- fonts ----
void FontCatalog::add(FontName f) {
  if (std::find(faces_.begin(), faces_.end(), f) == faces_.end()) faces_.push_back(std::move(f));
}

void FontCatalog::addDocumentFont(std::u16string scribusName) {
  if (std::find(documentFonts_.begin(), documentFonts_.end(), scribusName) == documentFonts_.end())
    documentFonts_.push_back(std::move(scribusName));
}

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
    if (f.scribusName() == name) return true;
  return std::find(documentFonts_.begin(), documentFonts_.end(), name) != documentFonts_.end();
}

bool FontCatalog::knowsFamily(std::u16string_view family) const {
  for (const auto& f : faces_)
    if (f.family == family) return true;
  for (const auto& d : documentFonts_)
    if (split(d).family == family) return true;
  return false;
}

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
          if (e.font != want.scribusName()) return false;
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
      } else if (!fonts.knows(want.scribusName())) {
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
  if (!fonts.knows(want.scribusName())) {
    error = std::string(face && !font ? "fontStyle" : "appliedFont") + ": no font " +
            quoted(want.family + u"\t" + want.face) + " is installed or in the document";
    return std::nullopt;
  }
  return want.scribusName();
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
    if (withFace ? !fonts.knows(f.scribusName()) : !fonts.knowsFamily(family))
      return "appliedFont: no font " + quoted(withFace ? family + u"\t" + f.face : family) +
             " is installed or in the document";
  }
  return std::nullopt;
}

std::optional<std::string> applyToRun(const Settings& change, Attributes& run,
                                      const Attributes& paragraph, const StyleSheet& sheet,
                                      const FontCatalog& fonts) {
  Attributes out = run;
  if (const auto* c = change.name(Property::CharacterStyle)) {
    if (*c == kNoCharacterStyle)
      out.erase("CPARENT");
    else
      out["CPARENT"] = *c;
  }
  if (change[Property::Font] || change[Property::FontStyle]) {
    std::string error;
    auto font = targetFont(change, fonts.split(sheet.resolve(out, paragraph).font), fonts, error);
    if (!font) return error;
    out["FONT"] = *font;
  }
  if (const auto& s = change[Property::PointSize])
    out["FONTSIZE"] = formatNumber(std::get<double>(*s));
  if (const auto* c = change.name(Property::FillColor)) out["FCOLOR"] = *c;
  const auto& underline = change[Property::Underline];
  const auto& strike = change[Property::StrikeThru];
  const std::u16string* caps = change.name(Property::Capitalization);
  const std::u16string* position = change.name(Property::Position);
  if (underline || strike || caps || position) {
    Attributes without = out;
    without.erase("FEATURES");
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
        out.erase("FEATURES");
      else
        out["FEATURES"] = joinFeatures(extra, true);
    } else {
      // Without "inherit" the run's list replaces what its styles have.
      out["FEATURES"] = joinFeatures(want, false);
    }
  }
  run = std::move(out);
  return std::nullopt;
}

void applyToParagraph(const Settings& change, Attributes& paragraph, const StyleSheet& sheet) {
  const auto* p = change.name(Property::ParagraphStyle);
  if (!p) return;
  // Scribus writes a paragraph in the default style without PARENT.
  if (*p == sheet.defaultParagraphStyle())
    paragraph.erase("PARENT");
  else
    paragraph["PARENT"] = *p;
}

}  // namespace host::embedded::formatting
