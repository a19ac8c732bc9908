#pragma once
/// Text formatting in find/change queries: the formatting properties that the text and
/// grep preferences take, what each is in a Scribus document, and the effective value of
/// each for a run of text as Scribus itself resolves it. Free of the object model and of
/// any file reader: a reader hands in the attributes of the elements it met.
///
///   StyleSheet sheet;
///   sheet.addCharacterStyle({{"CNAME", u"Default Character Style"}, {"DefaultStyle", u"1"},
///                            {"FONT", u"DejaVu Sans Book"}, {"FONTSIZE", u"12"}});
///   sheet.addParagraphStyle({{"NAME", u"Default Paragraph Style"}, {"DefaultStyle", u"1"}});
///   Effective e = sheet.resolve({{"FONTSIZE", u"20"}}, {});   // e.pointSize == 20
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host::embedded::formatting {

enum class Property : int {
  ParagraphStyle,
  CharacterStyle,
  Font,
  FontStyle,
  PointSize,
  Underline,
  StrikeThru,
  Capitalization,
  Position,
  FillColor,
};
inline constexpr int kPropertyCount = 10;

enum class ValueKind { Name, Number, Flag, Choice };

/// One formatting property of the query preferences.
struct PropertyDef {
  Property property;
  const char* name;  // as scripts write it
  ValueKind kind;    // Choice: one of `choices`
  std::vector<std::u16string_view> choices;
};

/// The mapping table, in the order of Property.
const std::array<PropertyDef, kPropertyCount>& properties();
/// The row by script name ("pointSize") or automation name ("PointSize"), or nullptr.
const PropertyDef* findProperty(std::string_view name);
inline const PropertyDef& def(Property p) { return properties()[static_cast<int>(p)]; }

/// The character-style name of a run without a character style.
inline constexpr std::u16string_view kNoCharacterStyle = u"[No character style]";

using Value = std::variant<std::u16string, double, bool>;

/// The formatting half of one preference object: the properties a script set.
struct Settings {
  std::array<std::optional<Value>, kPropertyCount> values;
  const std::optional<Value>& operator[](Property p) const { return values[static_cast<int>(p)]; }
  std::optional<Value>& operator[](Property p) { return values[static_cast<int>(p)]; }
  bool empty() const;
  /// Any property of a character (all but the paragraph style) set.
  bool hasCharacterFormatting() const;
  const std::u16string* name(Property p) const;
  void clear() { values = {}; }
};

/// Checks a value a script gives for `d`; on a wrong one, nullopt and `error` says why
/// ("changeTextPreferences.pointSize must be a number from 1 to 512").
std::optional<Value> accept(const PropertyDef& d, const Value& given, std::string_view owner,
                            std::string& error);

/// The message for a value of a type that `d` never takes: "owner.pointSize must be a number".
std::string typeError(const PropertyDef& d, std::string_view owner);

/// An element's attributes as the file holds them, by attribute name.
using Attributes = std::map<std::string, std::u16string, std::less<>>;

/// Character features Scribus keeps in FEATURES (a space-separated list; "inherit" takes
/// the features the next level has as well).
inline constexpr std::u16string_view kUnderline = u"underline", kStrike = u"strike",
                                     kAllCaps = u"allcaps", kSuperscript = u"superscript",
                                     kSubscript = u"subscript";

/// A run's formatting as Scribus shows it.
struct Effective {
  std::u16string paragraphStyle;  // the default paragraph style's name for none
  std::u16string characterStyle;  // kNoCharacterStyle for none
  std::u16string font;            // Scribus's name: family and face, "DejaVu Sans Book"
  double pointSize = 12;
  std::vector<std::u16string> features;  // without "inherit"
  std::u16string fillColor;
  bool has(std::u16string_view feature) const;
};

/// The character and paragraph styles of one document.
class StyleSheet {
 public:
  /// A CHARSTYLE element's attributes (CNAME, CPARENT, DefaultStyle, FONT, ...).
  void addCharacterStyle(Attributes a);
  /// A STYLE element's attributes (NAME, PARENT, CPARENT, DefaultStyle, FONT, ...).
  void addParagraphStyle(Attributes a);
  bool hasCharacterStyle(std::u16string_view name) const;
  bool hasParagraphStyle(std::u16string_view name) const;
  std::u16string defaultParagraphStyle() const;

  /// The effective formatting of a run with attributes `run` (an ITEXT's) in a paragraph
  /// whose end element (para or trail) has attributes `paragraph`. A run's own attribute
  /// wins; then, with a character style, that style and its parents and last the default
  /// character style; without one, the paragraph's own, its style and that style's
  /// parents or character style, and last the defaults.
  Effective resolve(const Attributes& run, const Attributes& paragraph) const;

 private:
  const Attributes* charStyle(std::u16string_view name) const;
  const Attributes* paraStyle(std::u16string_view name) const;
  std::vector<const Attributes*> chain(const Attributes& run, const Attributes& paragraph) const;
  std::vector<Attributes> charStyles_, paraStyles_;
};

/// A font's family and face; Scribus names the font "Family Face".
struct FontName {
  std::u16string family, face;
  std::u16string scribusName() const { return face.empty() ? family : family + u" " + face; }
  bool operator==(const FontName&) const = default;
};

/// The fonts a change may apply: the installed ones (fontconfig) and those a document
/// names already.
class FontCatalog {
 public:
  /// The installed faces, as fontconfig lists them (empty in a build without it).
  static FontCatalog installed();
  void add(FontName f);
  /// Every FONT a document names (family and face unknown unless installed too).
  void addDocumentFont(std::u16string scribusName);
  /// Splits Scribus's name at the longest family known; unknown: the last word is the face.
  FontName split(std::u16string_view scribusName) const;
  bool knows(std::u16string_view scribusName) const;
  bool knowsFamily(std::u16string_view family) const;
  /// The family's plainest face (Regular, Book, Roman, Medium, Normal), or its first.
  std::optional<FontName> plainFace(std::u16string_view family) const;

 private:
  std::vector<FontName> faces_;
  std::vector<std::u16string> documentFonts_;
};

/// What a query's find formatting asks of a run (every property set must hold).
bool matches(const Settings& find, const Effective& e, const FontCatalog& fonts);

/// A style, colour or font that `change` names and the document cannot apply: the
/// message names it ("appliedCharacterStyle: the document has no character style
/// \"Bold\""); nullopt when all are there. `colours`: the document's colour names.
std::optional<std::string> missing(const Settings& change, const StyleSheet& sheet,
                                   const std::vector<std::u16string>& colours,
                                   const FontCatalog& fonts);

/// Applies the character formatting of `change` to a run's own attributes, so that the
/// run shows it; a character style keeps the run's own overriding attributes. `paragraph`
/// is the run's paragraph end as it will be (after any paragraph style change).
/// A font the run's family has no such face for is an error (the message names it) and
/// leaves the run as it was.
std::optional<std::string> applyToRun(const Settings& change, Attributes& run,
                                      const Attributes& paragraph, const StyleSheet& sheet,
                                      const FontCatalog& fonts);
/// Applies the paragraph formatting of `change` to a paragraph end's attributes.
void applyToParagraph(const Settings& change, Attributes& paragraph, const StyleSheet& sheet);

/// An element's attributes as a file reader keeps them: in the file's order, UTF-8.
using OrderedAttributes = std::vector<std::pair<std::string, std::string>>;
Attributes fromOrdered(const OrderedAttributes& a);
/// Makes `ordered` hold the formatting attributes of `updated` (PARENT, CPARENT, FONT,
/// FONTSIZE, FEATURES, FCOLOR), changed in place, dropped, or added where Scribus writes
/// them; every other attribute stays as it was.
void updateOrdered(const Attributes& updated, OrderedAttributes& ordered);

/// A size as Scribus writes it: "12", "9.5".
std::u16string formatNumber(double v);

}  // namespace host::embedded::formatting
