#include "host/embedded/formats/sla/sla_formatting.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "host/text.h"

namespace host::embedded::sla {

using formatting::Features;
using formatting::Level;
using formatting::Property;

const AttributePlace& placeOf(Property p) {
  // In the order of Property.
  static const AttributePlace places[formatting::kPropertyCount] = {
      {"PARENT", "para"},    {"CPARENT", "ITEXT"},  {"FONT", "ITEXT"},     {"FONT", "ITEXT"},
      {"FONTSIZE", "ITEXT"}, {"FEATURES", "ITEXT"}, {"FEATURES", "ITEXT"}, {"FEATURES", "ITEXT"},
      {"FEATURES", "ITEXT"}, {"FCOLOR", "ITEXT"},
  };
  return places[static_cast<int>(p)];
}

namespace {

constexpr std::string_view kInherit = "inherit";
// The order Scribus lists features in.
constexpr std::array<std::u16string_view, 11> kFeatureOrder = {
    u"bold",      u"italic",  u"underline", u"underlinewords", u"strike",   u"superscript",
    u"subscript", u"outline", u"shadowed",  u"allcaps",        u"smallcaps"};

// FEATURES: a space-separated list; "inherit" takes the next level's features as well.
Features featuresOf(std::string_view s) {
  Features f;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) {
      if (s.substr(i, j - i) == kInherit)
        f.inherit = true;
      else
        f.names.push_back(host::fromUtf8(s.substr(i, j - i)));
    }
    i = j;
  }
  return f;
}

std::size_t featureRank(std::u16string_view t) {
  auto it = std::find(kFeatureOrder.begin(), kFeatureOrder.end(), t);
  return static_cast<std::size_t>(it - kFeatureOrder.begin());
}

std::string featureList(const Features& f) {
  std::vector<std::u16string> names = f.names;
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return featureRank(a) < featureRank(b); });
  std::string out = f.inherit ? std::string(kInherit) : std::string();
  for (const auto& t : names) out += (out.empty() ? "" : " ") + host::toUtf8(t);
  return out;
}

double number(const std::string& t, double fallback) {
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size() ? v : fallback;
}

// The attributes a level is written in, each with its value in `level` (nullopt: unset).
std::optional<std::string> valueOf(const Level& level, std::string_view key) {
  auto text = [](const std::optional<std::u16string>& v) {
    return v ? std::optional<std::string>(host::toUtf8(*v)) : std::nullopt;
  };
  if (key == "PARENT") return text(level.paragraphStyle);
  if (key == "CPARENT") return text(level.characterStyle);
  if (key == "FONT") return text(level.font);
  if (key == "FONTSIZE")
    return level.size ? std::optional<std::string>(host::toUtf8(formatNumber(*level.size)))
                      : std::nullopt;
  if (key == "FEATURES")
    return level.features ? std::optional<std::string>(featureList(*level.features)) : std::nullopt;
  if (key == "FCOLOR") return text(level.colour);
  return std::nullopt;
}

constexpr std::array<std::string_view, 6> kLevelAttributes = {"PARENT",   "CPARENT",  "FONT",
                                                              "FONTSIZE", "FEATURES", "FCOLOR"};

const std::string* find(const OrderedAttributes& a, std::string_view key) {
  const std::string* last = nullptr;  // a repeated attribute: the last one counts
  for (const auto& [k, v] : a)
    if (k == key) last = &v;
  return last;
}

formatting::Style styleOf(const OrderedAttributes& a, std::string_view nameKey) {
  formatting::Style s;
  if (const auto* n = find(a, nameKey)) s.name = host::fromUtf8(*n);
  const auto* d = find(a, "DefaultStyle");
  s.isDefault = d && *d == "1";
  s.level = levelOf(a);
  return s;
}

}  // namespace

std::u16string formatNumber(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return host::fromUtf8(std::string_view(buf, ec == std::errc() ? p - buf : 0));
}

Level levelOf(const OrderedAttributes& a) {
  Level l;
  for (const auto& [k, v] : a) {
    if (k == "PARENT")
      l.paragraphStyle = host::fromUtf8(v);
    else if (k == "CPARENT")
      l.characterStyle = host::fromUtf8(v);
    else if (k == "FONT")
      l.font = host::fromUtf8(v);
    else if (k == "FONTSIZE")
      l.size = number(v, 12);
    else if (k == "FEATURES")
      l.features = featuresOf(v);
    else if (k == "FCOLOR")
      l.colour = host::fromUtf8(v);
  }
  return l;
}

formatting::Style characterStyleOf(const OrderedAttributes& a) { return styleOf(a, "CNAME"); }
formatting::Style paragraphStyleOf(const OrderedAttributes& a) { return styleOf(a, "NAME"); }

OrderedAttributes attributesOf(const Level& level) {
  OrderedAttributes out;
  for (std::string_view key : kLevelAttributes)
    if (auto v = valueOf(level, key)) out.emplace_back(std::string(key), std::move(*v));
  return out;
}

void updateOrdered(const Level& level, const formatting::Settings& change, std::string_view element,
                   OrderedAttributes& ordered) {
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
  for (std::string_view key : kLevelAttributes) {
    bool set = false;
    for (int i = 0; i < formatting::kPropertyCount; ++i) {
      const AttributePlace& place = placeOf(static_cast<Property>(i));
      if (change.values[i] && place.attribute == key && place.element == element) set = true;
    }
    if (!set) continue;
    auto it =
        std::find_if(ordered.begin(), ordered.end(), [&](const auto& p) { return p.first == key; });
    std::optional<std::string> want = valueOf(level, key);
    if (!want) {
      if (it != ordered.end()) ordered.erase(it);
      continue;
    }
    if (it != ordered.end()) {
      it->second = std::move(*want);
      continue;
    }
    auto at = std::find_if(ordered.begin(), ordered.end(),
                           [&](const auto& p) { return rank(p.first) > rank(key); });
    ordered.insert(at, {std::string(key), std::move(*want)});
  }
}

}  // namespace host::embedded::sla
