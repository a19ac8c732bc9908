#include "host/embedded/findchange/codes.h"

#include <string>

#include "host/embedded/findchange/unicode.h"
#include "host/text.h"

namespace host::embedded::codes {
namespace {

/// The characters that caret and tilde codes share (^_ and ~_ are both an em dash).
char16_t typographic(char16_t code) {
  switch (code) {
    case u'_':
      return 0x2014;  // em dash
    case u'=':
      return 0x2013;  // en dash
    case u'~':
      return 0x2011;  // nonbreaking hyphen
    case u'-':
      return 0x00AD;  // discretionary hyphen
    case u's':
      return 0x00A0;  // nonbreaking space
    case u'm':
      return 0x2003;  // em space
    case u'>':
      return 0x2002;  // en space
    case u'<':
      return 0x2009;  // thin space
    case u'|':
      return 0x200A;  // hair space
    case u'f':
      return 0x2001;  // flush space
    case u'8':
      return 0x2022;  // bullet
    case u'e':
      return 0x2026;  // ellipsis
    case u'{':
      return 0x201C;  // curly quotes
    case u'}':
      return 0x201D;
    case u'[':
      return 0x2018;
    case u']':
      return 0x2019;
    default:
      return 0;
  }
}

char16_t caretCharacter(char16_t code) {
  switch (code) {
    case u'p':
      return 0x000D;
    case u'n':
      return 0x000A;
    case u't':
      return 0x0009;
    case u'^':
      return u'^';
    default:
      return typographic(code);
  }
}

Wildcard caretWildcard(char16_t code) {
  switch (code) {
    case u'9':
      return Wildcard::Digit;
    case u'$':
      return Wildcard::Letter;
    case u'?':
      return Wildcard::Any;
    case u'w':
      return Wildcard::Space;
    default:
      return Wildcard::None;
  }
}

const char* wildcardName(char16_t code) {
  switch (code) {
    case u'9':
      return "any digit";
    case u'$':
      return "any letter";
    case u'?':
      return "any character";
    case u'w':
      return "any white space";
    case u'"':
      return "any double quote";
    case u'\'':
      return "any single quote";
    default:
      return "";
  }
}

/// The code as the user wrote it, for messages (a surrogate pair stays whole).
std::string codeText(std::u16string_view field, std::size_t at) {
  std::size_t len = 1;
  if (at + 1 < field.size()) unicode::decode(field, at + 1, field.size(), len);
  return host::toUtf8(field.substr(at, 1 + len));
}

[[noreturn]] void unknownCode(const char* fieldName, std::u16string_view field, std::size_t at) {
  throw QueryError(std::string(fieldName) + ": unknown code \"" + codeText(field, at) +
                   "\" at offset " + std::to_string(at));
}

[[noreturn]] void loneLead(const char* fieldName, char lead, std::size_t at) {
  std::string l(1, lead);
  throw QueryError(std::string(fieldName) + ": \"" + l + "\" at offset " + std::to_string(at) +
                   " ends the field without a code (write \"" + (lead == '^' ? "^^" : "\\~") +
                   "\" for a " + (lead == '^' ? "caret" : "tilde") + ")");
}

[[noreturn]] void findOnly(const char* fieldName, std::u16string_view field, std::size_t at) {
  throw QueryError(std::string(fieldName) + ": \"" + codeText(field, at) + "\" (" +
                   wildcardName(field[at + 1]) + ") at offset " + std::to_string(at) +
                   " can only be used in findWhat");
}

const std::u16string_view kDoubleQuotes = u"\"\u201C\u201D";
const std::u16string_view kSingleQuotes = u"'\u2018\u2019";

}  // namespace

std::vector<TextElement> translateTextFind(std::u16string_view f) {
  std::vector<TextElement> out;
  out.reserve(f.size());
  for (std::size_t i = 0; i < f.size();) {
    if (f[i] != u'^') {
      std::size_t len;
      out.push_back({unicode::decode(f, i, f.size(), len), Wildcard::None});
      i += len;
      continue;
    }
    if (i + 1 == f.size()) loneLead("findWhat", '^', i);
    char16_t code = f[i + 1];
    if (Wildcard w = caretWildcard(code); w != Wildcard::None) {
      out.push_back({0, w});
    } else if (char16_t c = caretCharacter(code)) {
      out.push_back({c, Wildcard::None});
    } else {
      unknownCode("findWhat", f, i);
    }
    i += 2;
  }
  return out;
}

std::u16string translateTextChange(std::u16string_view f) {
  std::u16string out;
  out.reserve(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'^') {
      out.push_back(f[i]);
      continue;
    }
    if (i + 1 == f.size()) loneLead("changeTo", '^', i);
    char16_t code = f[i + 1];
    if (caretWildcard(code) != Wildcard::None) findOnly("changeTo", f, i);
    char16_t c = caretCharacter(code);
    if (!c) unknownCode("changeTo", f, i);
    out.push_back(c);
    ++i;
  }
  return out;
}

TranslatedPattern translateGrepFind(std::u16string_view f) {
  TranslatedPattern t;
  t.pattern.reserve(f.size() + 8);
  t.origin.reserve(f.size() + 9);
  auto emit = [&](char16_t c, std::size_t from) {
    t.pattern.push_back(c);
    t.origin.push_back(from);
  };
  bool inClass = false;
  bool quoted = false;  // inside \Q...\E everything is literal, tildes included
  for (std::size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < f.size() && f[i + 1] == u'E') {
        quoted = false;
        emit(c, i);
        {
          ++i;
          emit(f[i], i);
        }
      } else {
        emit(c, i);
      }
      continue;
    }
    if (c == u'\\') {
      emit(c, i);
      if (i + 1 < f.size()) {
        if (f[i + 1] == u'Q') quoted = true;
        {
          ++i;
          emit(f[i], i);
        }
      }
      continue;
    }
    if (c == u'~') {
      if (i + 1 == f.size()) loneLead("findWhat", '~', i);
      char16_t code = f[i + 1];
      if (code == u'"' || code == u'\'') {
        std::u16string_view members = code == u'"' ? kDoubleQuotes : kSingleQuotes;
        if (!inClass) emit(u'[', i);
        for (char16_t m : members) emit(m, i);
        if (!inClass) emit(u']', i);
      } else if (char16_t ch = typographic(code)) {
        // The characters are not special to PCRE2, even in extended mode, so they go in
        // as themselves.
        emit(ch, i);
      } else {
        unknownCode("findWhat", f, i);
      }
      ++i;
      continue;
    }
    emit(c, i);
    if (!inClass && c == u'[') {
      // A ']' right after '[' or '[^' is a member, not the end of the class.
      inClass = true;
      if (i + 1 < f.size() && f[i + 1] == u'^') {
        ++i;
        emit(f[i], i);
      }
      if (i + 1 < f.size() && f[i + 1] == u']') {
        ++i;
        emit(f[i], i);
      }
    } else if (inClass && c == u'[' && i + 1 < f.size() && f[i + 1] == u':') {
      // [:alpha:] inside a class: copy through its closing ":]".
      std::size_t close = f.find(u":]", i + 2);
      if (close != std::u16string_view::npos) {
        while (i < close + 1) {
          ++i;
          emit(f[i], i);
        }
      }
    } else if (inClass && c == u']') {
      inClass = false;
    }
  }
  t.origin.push_back(f.size());
  return t;
}

std::u16string translateGrepChange(std::u16string_view f) {
  std::u16string out;
  out.reserve(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c == u'\\') {
      out.push_back(c);
      if (i + 1 < f.size()) out.push_back(f[++i]);
      continue;
    }
    if (c != u'~') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == f.size()) loneLead("changeTo", '~', i);
    char16_t code = f[i + 1];
    if (code == u'"' || code == u'\'') findOnly("changeTo", f, i);
    char16_t ch = typographic(code);
    if (!ch) unknownCode("changeTo", f, i);
    out.push_back(ch);
    ++i;
  }
  return out;
}

ChangeTemplate parseChangeTemplate(std::u16string_view f) {
  ChangeTemplate t;
  t.literal.reserve(f.size());
  std::size_t litStart = 0;
  auto closeLiteral = [&] {
    if (t.literal.size() > litStart)
      t.pieces.push_back({-1, litStart, t.literal.size() - litStart});
    litStart = t.literal.size();
  };
  for (std::size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c == u'$' && i + 1 < f.size() && f[i + 1] >= u'0' && f[i + 1] <= u'9') {
      closeLiteral();
      int g = f[++i] - u'0';
      t.pieces.push_back({g, 0, 0});
      if (g > t.highestGroup) t.highestGroup = g;
    } else if (c == u'\\' && i + 1 < f.size()) {
      char16_t e = f[++i];
      t.literal.push_back(e == u'r' ? u'\r' : e == u'n' ? u'\n' : e == u't' ? u'\t' : e);
    } else {
      t.literal.push_back(c);
    }
  }
  closeLiteral();
  return t;
}

void expandTemplate(const ChangeTemplate& t, std::u16string_view subject,
                    const std::size_t* ovector, std::size_t pairs, std::u16string& out) {
  for (const auto& p : t.pieces) {
    if (p.group < 0) {
      out.append(t.literal, p.start, p.length);
    } else if (std::size_t(p.group) < pairs) {
      std::size_t s = ovector[2 * p.group], e = ovector[2 * p.group + 1];
      if (s != std::u16string_view::npos && e >= s) out.append(subject.substr(s, e - s));
    }
  }
}

}  // namespace host::embedded::codes
