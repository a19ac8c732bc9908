#include "host/embedded/findchange/codes.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "host/embedded/findchange/grep_words.h"
#include "host/embedded/findchange/unicode.h"
#include "host/text.h"

namespace host::embedded::codes {
namespace {

using K = Code::Kind;
// The three builders fill the members a kind does not use with neutral values: 0, Wildcard::None
// and Marker::Count. Read a member only after testing kind.
constexpr Code character(char16_t letter, char32_t c, const char* name) {
  return {letter, K::Character, c, Wildcard::None, Marker::Count, name};
}
constexpr Code wildcard(char16_t letter, Wildcard w, const char* name) {
  return {letter, K::Wildcard, 0, w, Marker::Count, name};
}
constexpr Code marker(char16_t letter, Marker m, const char* name) {
  return {letter, K::Marker, 0, Wildcard::None, m, name};
}

// Most codes have the same letter after a caret (text queries) and after a tilde (grep).
constexpr Code kShared[] = {
    character(u'8', 0x2022, "bullet"),
    character(u'2', 0x00A9, "copyright"),
    character(u'e', 0x2026, "ellipsis"),
    character(u'7', 0x00B6, "pilcrow"),
    character(u'r', 0x00AE, "registered"),
    character(u'6', 0x00A7, "section"),
    character(u'd', 0x2122, "trademark"),
    character(u'_', 0x2014, "em dash"),
    character(u'=', 0x2013, "en dash"),
    character(u'-', 0x00AD, "discretionary hyphen"),
    character(u'~', 0x2011, "nonbreaking hyphen"),
    character(u'm', 0x2003, "em space"),
    character(u'>', 0x2002, "en space"),
    character(u'f', 0x2001, "flush space"),
    character(u'|', 0x200A, "hair space"),
    character(u's', 0x00A0, "nonbreaking space"),
    character(u'S', 0x202F, "nonbreaking space (fixed width)"),
    character(u'<', 0x2009, "thin space"),
    character(u'/', 0x2007, "figure space"),
    character(u'.', 0x2008, "punctuation space"),
    character(u'3', 0x2004, "third space"),
    character(u'4', 0x2005, "quarter space"),
    character(u'%', 0x2006, "sixth space"),
    character(u'{', 0x201C, "double left quote"),
    character(u'}', 0x201D, "double right quote"),
    character(u'[', 0x2018, "single left quote"),
    character(u']', 0x2019, "single right quote"),
    character(u'j', 0x200C, "zero-width non-joiner"),
    character(u'k', 0x200B, "discretionary line break"),
    marker(u'a', Marker::AnchoredObject, "anchored object"),
    marker(u'#', Marker::AnyPageNumber, "any page number"),
    marker(u'N', Marker::NextPageNumber, "next page number"),
    marker(u'X', Marker::PreviousPageNumber, "previous page number"),
    marker(u'x', Marker::SectionMarker, "section marker"),
    marker(u'F', Marker::FootnoteReference, "footnote reference"),
    marker(u'I', Marker::IndexMarker, "index marker"),
    marker(u'M', Marker::ColumnBreak, "column break"),
    marker(u'R', Marker::FrameBreak, "frame break"),
    marker(u'P', Marker::PageBreak, "page break"),
    marker(u'L', Marker::OddPageBreak, "odd page break"),
    marker(u'E', Marker::EvenPageBreak, "even page break"),
    marker(u'h', Marker::EndNestedStyle, "end nested style"),
    marker(u'i', Marker::IndentToHere, "indent to here"),
    marker(u'y', Marker::RightIndentTab, "right indent tab"),
};

// Grep has \t \r \n, a plain " and ' for the straight quotes, and no wildcards but
// the quote classes.
constexpr Code kCaretOnly[] = {
    character(u'^', u'^', "caret"),
    character(u'"', u'"', "straight double quote"),
    character(u'\'', u'\'', "straight single quote"),
    character(u't', u'\t', "tab"),
    character(u'p', u'\r', "paragraph end"),
    character(u'n', u'\n', "forced line break"),
    wildcard(u'9', Wildcard::Digit, "any digit"),
    wildcard(u'$', Wildcard::Letter, "any letter"),
    wildcard(u'?', Wildcard::Any, "any character"),
    wildcard(u'w', Wildcard::Space, "any white space"),
};
// These two letters cannot go into the shared table: after a caret they mean the straight quote
// characters, after a tilde a whole class of quotes.
constexpr Code kTildeOnly[] = {
    wildcard(u'"', Wildcard::DoubleQuote, "any double quote"),
    wildcard(u'\'', Wildcard::SingleQuote, "any single quote"),
};

// A letter must occur only once across a and b: lookup stops at the first hit, so a repeat in b
// would never be found.
template <std::size_t A, std::size_t B>
std::vector<Code> joined(const Code (&a)[A], const Code (&b)[B]) {
  std::vector<Code> v(std::begin(a), std::end(a));
  v.insert(v.end(), std::begin(b), std::end(b));
  return v;
}
// The public spans further down view these two vectors, so the vectors must be defined before them
// in this file and must not be changed afterwards, or the spans could dangle.
const std::vector<Code> kCaret = joined(kShared, kCaretOnly);
const std::vector<Code> kTilde = joined(kShared, kTildeOnly);

// Letters are compared exactly, case included: s and S are two different spaces. The pointer
// returned leads into the table itself; nullptr means an unknown code.
const Code* lookup(std::span<const Code> table, char16_t letter) {
  for (const Code& c : table)
    if (c.letter == letter) return &c;
  return nullptr;
}

// Both strings are put unescaped into a PCRE2 character class, so a character with a meaning
// there, such as ], ^, - or a backslash, must not be added as it is.
const std::u16string_view kDoubleQuotes = u"\"\u201C\u201D";
const std::u16string_view kSingleQuotes = u"'\u2018\u2019";

/// A field as the user wrote it, for messages: what stands at a unit offset, and the
/// character offset of it.
struct Field {
  const char* name;
  std::u16string_view text;
  ErrorCode code = ErrorCode::Query;  // Change for changeTo: its faults are not the query's

  /// The `count` characters from unit `at`, as UTF-8 (a surrogate pair stays whole).
  std::string quote(std::size_t at, std::size_t count) const {
    std::size_t end = at;
    for (std::size_t k = 0; k < count && end < text.size(); ++k) {
      std::size_t len;
      unicode::decode(text, end, text.size(), len);
      end += len;
    }
    return "\"" + host::toUtf8(text.substr(at, end - at)) + "\"";
  }
  std::string where(std::size_t at) const {
    return " at offset " + std::to_string(characterOffset(text, at));
  }
  [[noreturn]] void fail(std::size_t at, const std::string& what) const {
    throw Error(code, std::string(name) + ": " + what + where(at));
  }
  [[noreturn]] void unknownCode(std::size_t at) const { fail(at, "unknown code " + quote(at, 2)); }
  [[noreturn]] void unknownEscape(std::size_t at) const {
    fail(at, "unknown escape " + quote(at, 2));
  }
  [[noreturn]] void loneLead(std::size_t at) const {
    char16_t lead = text[at];
    std::string l = lead == u'^' ? "^" : lead == u'~' ? "~" : "\\";
    std::string write = lead == u'^' ? "^^" : lead == u'~' ? "\\~" : "\\\\";
    std::string what = lead == u'^' ? "caret" : lead == u'~' ? "tilde" : "backslash";
    throw Error(code, std::string(name) + ": \"" + l + "\"" + where(at) +
                          " ends the field without " + (lead == u'\\' ? "an escape" : "a code") +
                          " (write \"" + write + "\" for a " + what + ")");
  }
  [[noreturn]] void findOnly(std::size_t at, const Code& c) const {
    throw Error(code, std::string(name) + ": " + quote(at, 2) + " (" + c.name + ")" + where(at) +
                          " can only be used in findWhat");
  }
  [[noreturn]] void notHeld(std::size_t at, const Code& c) const {
    throw Error(code, std::string(name) + ": " + quote(at, 2) + " (" + c.name + ")" + where(at) +
                          " is a marker that this document cannot hold");
  }
};

/// The character a code puts into changeTo; throws for a wildcard or a marker the
/// document cannot hold.
char32_t changeCharacter(const Field& f, std::size_t at, std::span<const Code> table,
                         const Markers& markers) {
  // Reads the unit after the lead without a bounds check: callers first rule out a lead at the
  // very end with loneLead.
  const Code* c = lookup(table, f.text[at + 1]);
  if (!c) f.unknownCode(at);
  if (c->kind == K::Wildcard) f.findOnly(at, *c);
  if (c->kind == K::Marker) {
    // A result of 0 means that the document has no character for the marker. A search can treat
    // that as no match, but a replacement needs something to insert, so here it is an error.
    char32_t m = markers.of(c->marker);
    if (!m) f.notHeld(at, *c);
    return m;
  }
  return c->character;
}

bool isAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

/// The units of the escape at p[i] as PCRE2 reads it: \x and \p take their code point or
/// property with them (whose letters and digits are no literals of the pattern).
std::size_t escapeLength(std::u16string_view p, std::size_t i) {
  const char16_t e = p[i + 1];
  std::size_t n = 2;
  if ((e == u'x' || e == u'p' || e == u'P') && i + 2 < p.size() && p[i + 2] == u'{') {
    std::size_t close = p.find(u'}', i + 2);
    if (close != std::u16string_view::npos) n = close + 1 - i;
  } else if (e == u'x') {
    while (n < 4 && i + n < p.size() && isHex(p[i + n])) ++n;
  } else if (e == u'p' || e == u'P') {
    n += i + 2 < p.size();
  }
  return n;
}

/// The members of [=c=]: c's base letter and every letter made of it and marks.
std::vector<char32_t> equivalents(char32_t c) {
  // Goes back to the base first, so that [=é=] and [=e=] give the same set. A character that is no
  // variant of another is its own base.
  char32_t base = c;
  for (const Equivalent& e : kEquivalents)
    if (e.character == c) base = e.base;
  std::vector<char32_t> out{base};
  // The binary search needs kEquivalents sorted by base. Only base is compared, so the 0 in the
  // key plays no part. If the range is empty, the result is the base alone.
  auto range =
      std::equal_range(kEquivalents.begin(), kEquivalents.end(), Equivalent{base, 0},
                       [](const Equivalent& a, const Equivalent& b) { return a.base < b.base; });
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->character);
  return out;
}

constexpr std::u16string_view kEscapes =
    u"\\d \\D \\w \\W \\s \\S \\h \\H \\v \\V \\b \\B \\< \\> \\A \\Z \\z \\l \\u \\L \\U "
    u"\\p{..} \\P{..} \\x{..} \\xhh \\t \\r \\n \\Q..\\E \\K \\R \\1-\\9";
// Escapes that go to PCRE2 as written (\p, \x, \Q and the digits are read apart; \b and
// \B only inside a class, where \b is a backspace).
constexpr std::u16string_view kPassedOn = u"dDsShHvVbBAZzKRtrnE";

}  // namespace

// The spans take their pointer and size at initialization, which within one file follows the order
// of definition; placed above the vectors, they would view empty ones.
const std::span<const Code> kCaretCodes{kCaret};
const std::span<const Code> kTildeCodes{kTilde};

std::u16string_view escapeList() { return kEscapes; }

// A unit offset past the end gives the length of the field in characters; one inside a surrogate
// pair counts that pair. For a pair followed by "a", unit 2 gives 1.
std::size_t characterOffset(std::u16string_view field, std::size_t unit) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < unit && i < field.size(); ++n) {
    std::size_t len;
    unicode::decode(field, i, field.size(), len);
    i += len;
  }
  return n;
}

std::vector<TextElement> translateTextFind(std::u16string_view text, const Markers& markers) {
  const Field f{"findWhat", text};
  std::vector<TextElement> out;
  // An upper bound: an element uses up at least one unit of the field.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != u'^') {
      std::size_t len;
      char32_t c = unicode::decode(text, i, text.size(), len);
      // A plain quote finds the curly forms too; the codes ^" and ^' go through the table instead
      // and find the straight character alone.
      Wildcard w = c == u'"'    ? Wildcard::DoubleQuote
                   : c == u'\'' ? Wildcard::SingleQuote
                                : Wildcard::None;
      out.push_back({w == Wildcard::None ? c : 0, w});
      i += len;
      continue;
    }
    // Must come before the lookup, which reads the unit after the caret.
    if (i + 1 == text.size()) f.loneLead(i);
    const Code* c = lookup(kCaretCodes, text[i + 1]);
    if (!c) f.unknownCode(i);
    switch (c->kind) {
      case K::Character:
        out.push_back({c->character, Wildcard::None});
        break;
      case K::Wildcard:
        out.push_back({0, c->wildcard});
        break;
      case K::Marker:
        // An unavailable marker still takes up its position, as Nothing. Dropping it would let the
        // rest of the query match as if the marker had not been typed.
        if (char32_t m = markers.of(c->marker))
          out.push_back({m, Wildcard::None});
        else
          out.push_back({0, Wildcard::Nothing});
        break;
    }
    i += 2;
  }
  return out;
}

std::u16string translateTextChange(std::u16string_view text, const Markers& markers) {
  const Field f{"changeTo", text, ErrorCode::Change};
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'^') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 == text.size()) f.loneLead(i);
    unicode::append(out, changeCharacter(f, i, kCaretCodes, markers));
    ++i;
  }
  return out;
}

TranslatedPattern translateGrepFind(std::u16string_view text, const Markers& markers) {
  const Field f{"findWhat", text};
  TranslatedPattern t;
  t.pattern.reserve(text.size() + 8);
  t.origin.reserve(text.size() + 9);
  // A bracket class is read whole before it is written out (see words::BracketClass).
  words::BracketClass cls;
  TranslatedPattern* out = &t;
  std::size_t chars = 0;  // character offset of text[i]
  auto emit = [&](std::u16string_view s) {
    out->pattern.append(s);
    out->origin.insert(out->origin.end(), s.size(), chars);
  };
  auto emitChar = [&](char32_t c) {
    std::u16string s;
    unicode::append(s, c);
    emit(s);
  };
  bool inClass = false;
  bool quoted = false;  // inside \Q...\E everything is literal, tildes included
  // Whether what was written last always ends with a word character; extended mode,
  // where blanks may come between an item and its quantifier, never judges so.
  const bool judgeItems = !words::mayBeExtended(text);
  bool afterWord = false;
  std::vector<bool> lookbehinds;  // for each open group, whether it is a lookbehind
  std::size_t i = 0;
  // Copies `n` units of the field through, and moves on.
  auto copy = [&](std::size_t n) {
    for (std::size_t k = 0; k < n && i < text.size(); ++k) {
      out->pattern.push_back(text[i]);
      out->origin.push_back(chars);
      if (!unicode::isHighSurrogate(text[i]) || i + 1 >= text.size() ||
          !unicode::isLowSurrogate(text[i + 1]))
        ++chars;
      ++i;
    }
  };
  // Moves on `n` units without copying them.
  auto skip = [&](std::size_t n) {
    std::size_t to = std::min(text.size(), i + n);
    chars += characterOffset(text.substr(i), to - i);
    i = to;
  };
  auto inLookbehind = [&] {
    return std::find(lookbehinds.begin(), lookbehinds.end(), true) != lookbehinds.end();
  };
  while (i < text.size()) {
    char16_t c = text[i];
    const bool wasAfterWord = afterWord;
    afterWord = false;
    if (quoted) {
      if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'E') quoted = false;
      copy(quoted ? 1 : 2);
      continue;
    }
    if (c == u'\\') {
      if (i + 1 == text.size()) {
        copy(1);  // PCRE2 says that a backslash ends the pattern
        continue;
      }
      char16_t e = text[i + 1];
      if (!inClass && (e == u'b' || e == u'B' || e == u'<' || e == u'>')) {
        emit(words::boundary(e, judgeItems && wasAfterWord,
                             judgeItems && words::startsWithWord(text, i + 2)));
        skip(2);
      } else if (e == u'w' || e == u'W') {
        if (!inClass)
          emit(e == u'w' ? words::kWord : words::kNotWord);
        else if (e == u'w')
          emit(words::kWordItems);
        else
          cls.nonWord = true;
        afterWord = e == u'w' && !inClass;
        skip(2);
      } else if (e == u'l' || e == u'u' || e == u'L' || e == u'U') {
        emit(e == u'l' ? u"\\p{Ll}" : e == u'u' ? u"\\p{Lu}" : e == u'L' ? u"\\P{Ll}" : u"\\P{Lu}");
        skip(2);
      } else if (e >= u'1' && e <= u'9') {
        // \1 to \9 only: a digit after one is a digit to match, not a group number.
        if (i + 2 < text.size() && text[i + 2] >= u'0' && text[i + 2] <= u'9') {
          emit(std::u16string(u"\\g{") + e + u"}");
          skip(2);
        } else {
          copy(2);
        }
      } else if (e == u'x') {
        if (i + 2 < text.size() && (text[i + 2] == u'{' || isHex(text[i + 2])))
          copy(escapeLength(text, i));
        else
          f.unknownEscape(i);
      } else if (e == u'Q') {
        quoted = true;
        copy(2);
      } else if (e == u'p' || e == u'P' || kPassedOn.find(e) != std::u16string_view::npos) {
        afterWord = e == u'd' && !inClass;
        copy(escapeLength(text, i));
      } else {
        std::size_t len;
        char32_t ch = unicode::decode(text, i + 1, text.size(), len);
        if (isAsciiAlnum(e) || unicode::isLetter(ch) || unicode::isDigit(ch)) f.unknownEscape(i);
        copy(1 + len);  // a backslash before any other character: that character
      }
      continue;
    }
    if (c == u'~') {
      if (i + 1 == text.size()) f.loneLead(i);
      const Code* code = lookup(kTildeCodes, text[i + 1]);
      if (!code) f.unknownCode(i);
      if (code->kind == K::Wildcard) {
        std::u16string_view members =
            code->wildcard == Wildcard::DoubleQuote ? kDoubleQuotes : kSingleQuotes;
        if (!inClass) emit(u"[");
        emit(members);
        if (!inClass) emit(u"]");
      } else if (code->kind == K::Marker) {
        char32_t m = markers.of(code->marker);
        emit(m ? words::hexEscape(m) : u"\\p{Cs}");
      } else {
        // None of the characters is special to PCRE2, even in a class or extended mode.
        emitChar(code->character);
      }
      skip(2);
      continue;
    }
    if (!inClass && c == u'[') {
      inClass = true;
      cls = {};
      cls.origin = chars;
      skip(1);
      if (i < text.size() && text[i] == u'^') {
        cls.negated = true;
        skip(1);
      }
      out = &cls.items;
      // A ']' right after '[' or '[^' is a member, not the end of the class.
      if (i < text.size() && text[i] == u']') copy(1);
      continue;
    }
    if (inClass && c == u'[' && i + 1 < text.size() && text[i + 1] == u':') {
      // [:alpha:] inside a class: copy through its closing ":]"; words are as \w's.
      std::size_t close = text.find(u":]", i + 2);
      std::u16string_view name =
          close == std::u16string_view::npos ? u"" : text.substr(i + 2, close - i - 2);
      if (name == u"word" || name == u"^word") {
        if (name == u"word")
          emit(words::kWordItems);
        else
          cls.nonWord = true;
        skip(close + 2 - i);
      } else {
        copy(close == std::u16string_view::npos ? 1 : close + 2 - i);
      }
      continue;
    }
    if (inClass && c == u'[' && i + 1 < text.size() && text[i + 1] == u'=') {
      // [=e=]: the letter with or without diacritics.
      std::size_t len = 0;
      char32_t letter = i + 2 < text.size() ? unicode::decode(text, i + 2, text.size(), len) : 0;
      if (len && text.substr(i + 2 + len, 2) == u"=]") {
        for (char32_t m : equivalents(letter)) cls.letters.push_back(m);
        skip(2 + len + 2);
        continue;
      }
    }
    if (inClass && c == u']') {
      inClass = false;
      out = &t;
      cls.finish(t, chars, inLookbehind());
      skip(1);
      continue;
    }
    std::size_t len = 1;
    if (!inClass && c == u'(') {
      std::u16string_view rest = text.substr(i);
      bool behind = false;
      for (std::u16string_view open :
           {u"(?<=", u"(?<!", u"(*plb:", u"(*nlb:", u"(*naplb:", u"(*positive_lookbehind:",
            u"(*negative_lookbehind:", u"(*non_atomic_positive_lookbehind:"})
        behind |= rest.starts_with(open);
      lookbehinds.push_back(behind);
    } else if (!inClass && c == u')' && !lookbehinds.empty()) {
      lookbehinds.pop_back();
    } else if (!inClass) {
      // A literal word character, or a word item repeated by '+'.
      afterWord = (c == u'+' && wasAfterWord) ||
                  unicode::isWordChar(unicode::decode(text, i, text.size(), len));
    }
    copy(len);
  }
  if (inClass) {
    out = &t;
    cls.unterminated(t);
  }
  t.origin.push_back(chars);
  return t;
}

std::u16string translateGrepChange(std::u16string_view text, const Markers& markers) {
  const Field f{"changeTo", text, ErrorCode::Change};
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\\') {
      out.push_back(c);
      if (i + 1 < text.size()) out.push_back(text[++i]);
      continue;
    }
    if (c != u'~') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == text.size()) f.loneLead(i);
    unicode::append(out, changeCharacter(f, i, kTildeCodes, markers));
    ++i;
  }
  return out;
}

ChangeTemplate parseChangeTemplate(std::u16string_view text, const Markers& markers) {
  const Field f{"changeTo", text, ErrorCode::Change};
  ChangeTemplate t;
  t.literal.reserve(text.size());
  std::size_t litStart = 0;
  auto closeLiteral = [&] {
    if (t.literal.size() > litStart)
      t.pieces.push_back({-1, litStart, t.literal.size() - litStart});
    litStart = t.literal.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'$' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') {
      closeLiteral();
      int g = text[++i] - u'0';
      t.pieces.push_back({g, 0, 0});
      if (g > t.highestGroup) t.highestGroup = g;
    } else if (c == u'~') {
      if (i + 1 == text.size()) f.loneLead(i);
      unicode::append(t.literal, changeCharacter(f, i, kTildeCodes, markers));
      ++i;
    } else if (c == u'\\') {
      if (i + 1 == text.size()) f.loneLead(i);
      char16_t e = text[i + 1];
      if (e == u'r' || e == u'n' || e == u't') {
        t.literal.push_back(e == u'r' ? u'\r' : e == u'n' ? u'\n' : u'\t');
      } else if (e == u'\\' || e == u'$' || e == u'~') {
        t.literal.push_back(e);
      } else if (e == u'x') {
        std::size_t close = text.find(u'}', i + 2);
        bool ok = i + 2 < text.size() && text[i + 2] == u'{' &&
                  close != std::u16string_view::npos && close > i + 3 && close - i - 3 <= 6;
        char32_t cp = 0;
        for (std::size_t k = i + 3; ok && k < close; ++k) {
          ok = isHex(text[k]);
          cp = cp * 16 + char32_t(text[k] <= u'9' ? text[k] - u'0' : (text[k] | 0x20) - u'a' + 10);
        }
        if (!ok) f.fail(i, "\"\\x\" without a code point in braces (as in \\x{2014})");
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          f.fail(i,
                 "\\x{" + host::toUtf8(text.substr(i + 3, close - i - 3)) + "} is not a character");
        unicode::append(t.literal, cp);
        i = close;
        continue;
      } else {
        f.unknownEscape(i);
      }
      ++i;
    } else {
      t.literal.push_back(c);
    }
  }
  closeLiteral();
  return t;
}

// Appends to out without clearing it, so text already gathered there stays in front. A reference
// to a group at or beyond `pairs` adds nothing.
void expandTemplate(const ChangeTemplate& t, std::u16string_view subject,
                    const std::size_t* ovector, std::size_t pairs, std::u16string& out) {
  for (const auto& p : t.pieces) {
    if (p.group < 0) {
      out.append(t.literal, p.start, p.length);
    } else if (std::size_t(p.group) < pairs) {
      std::size_t s = ovector[2 * p.group], e = ovector[2 * p.group + 1];
      // npos equals PCRE2's mark for an unset group. The second test covers a \K inside a
      // lookahead, which can put a match's start after its end; the length would then wrap around.
      if (s != std::u16string_view::npos && e >= s) out.append(subject.substr(s, e - s));
    }
  }
}

}  // namespace host::embedded::codes
