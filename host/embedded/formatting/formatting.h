#pragma once
/// Text formatting in find/change queries: the formatting properties that the text and
/// grep preferences take, and the effective value of each for a run of text, resolved
/// through the levels a run takes its formatting from (its own, its character style and
/// that style's parents, its paragraph and paragraph style, the defaults). Free of the
/// object model and of any file: a format reads its elements into `Level`s and `Style`s
/// and writes the changed levels back in its own terms.
///
///   StyleSheet sheet;
///   Style base{u"Default Character Style", true, {}};
///   base.level.font = u"DejaVu Sans Book";
///   base.level.size = 12;
///   sheet.addCharacterStyle(base);
///   sheet.addParagraphStyle({u"Default Paragraph Style", true, {}});
///   Level run;
///   run.size = 20;
///   Effective e = sheet.resolve(run, {});   // e.pointSize == 20
#include <array>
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

/// Character features by name, as `Features` lists them.
inline constexpr std::u16string_view kUnderline = u"underline", kStrike = u"strike",
                                     kAllCaps = u"allcaps", kSuperscript = u"superscript",
                                     kSubscript = u"subscript";

/// The character features one level sets: its own, and whether the next level's come
/// as well (without, even an empty list replaces what the next levels have).
struct Features {
  std::vector<std::u16string> names;
  bool inherit = false;
  bool operator==(const Features&) const = default;
};

/// What one level of formatting sets itself (a run, a paragraph end, a style); what it
/// leaves unset comes from the next level.
struct Level {
  /// A paragraph end's style; a paragraph style's parent.
  std::optional<std::u16string> paragraphStyle;
  /// A run's character style; a character style's parent; the character style a
  /// paragraph style takes its character formatting from.
  std::optional<std::u16string> characterStyle;
  std::optional<std::u16string> font;  // family and face, "DejaVu Sans Book"
  std::optional<double> size;          // points
  std::optional<Features> features;
  std::optional<std::u16string> colour;
  bool operator==(const Level&) const = default;
};

/// A character or paragraph style: its name (a style without one is never found by
/// name), whether it is the document's default, and what it sets.
struct Style {
  std::optional<std::u16string> name;
  bool isDefault = false;
  Level level;
};

/// A run's formatting as the document shows it.
struct Effective {
  std::u16string paragraphStyle;  // the default paragraph style's name for none
  std::u16string characterStyle;  // kNoCharacterStyle for none
  std::u16string font;            // the full name: family and face, "DejaVu Sans Book"
  double pointSize = 12;
  std::vector<std::u16string> features;
  std::u16string fillColor;
  bool has(std::u16string_view feature) const;
};

/// The character and paragraph styles of one document.
class StyleSheet {
 public:
  void addCharacterStyle(Style s);
  void addParagraphStyle(Style s);
  bool hasCharacterStyle(std::u16string_view name) const;
  bool hasParagraphStyle(std::u16string_view name) const;
  std::u16string defaultParagraphStyle() const;

  /// The effective formatting of a run whose own level is `run` in a paragraph whose end
  /// has `paragraph`. A run's own value wins; then, with a character style, that style
  /// and its parents and last the default character style; without one, the paragraph's
  /// own, its style and that style's parents or character style, and last the defaults.
  Effective resolve(const Level& run, const Level& paragraph) const;

 private:
  const Style* charStyle(std::u16string_view name) const;
  const Style* paraStyle(std::u16string_view name) const;
  std::vector<const Level*> chain(const Level& run, const Level& paragraph) const;
  std::vector<Style> charStyles_, paraStyles_;
};

/// A font's family and face; its full name is "Family Face".
struct FontName {
  std::u16string family, face;
  std::u16string fullName() const { return face.empty() ? family : family + u" " + face; }
  bool operator==(const FontName&) const = default;
};

/// The fonts a change may apply: the installed ones (fontconfig) and those a document
/// names already.
class FontCatalog {
 public:
  /// The installed faces, as fontconfig lists them (empty in a build without it).
  static FontCatalog installed();
  void add(FontName f);
  /// Every font a document names, by full name (family and face unknown unless
  /// installed too).
  void addDocumentFont(std::u16string fullName);
  /// Splits a full name at the longest family known; unknown: the last word is the face.
  FontName split(std::u16string_view fullName) const;
  bool knows(std::u16string_view fullName) const;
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

/// Applies the character formatting of `change` to a run's own level, so that the run
/// shows it; a character style keeps the run's own overriding values. `paragraph` is the
/// run's paragraph end as it will be (after any paragraph style change). A font the
/// run's family has no such face for is an error (the message names it) and leaves the
/// run as it was.
std::optional<std::string> applyToRun(const Settings& change, Level& run, const Level& paragraph,
                                      const StyleSheet& sheet, const FontCatalog& fonts);
/// Applies the paragraph formatting of `change` to a paragraph end's level.
void applyToParagraph(const Settings& change, Level& paragraph, const StyleSheet& sheet);

}  // namespace host::embedded::formatting
