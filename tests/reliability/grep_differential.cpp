// Differential test of the grep change pass against perl. A seeded generator makes
// patterns from a grammar both engines read alike (literals, classes, anchors, groups,
// alternation, greedy and lazy quantifiers, back-references, lookahead), change
// templates and short multi-paragraph documents; every case is one compileGrep/apply
// pass here and one `s///gm` pass of grep_reference.pl over the same text.
//
// The story's paragraph end is U+000D and perl's line end is "\n", so the perl side of
// every case has CR and LF swapped (the documents hold no LF of their own): `.`, `^`,
// `$` and `\s` then see the same line structure on both sides.
//
//   grep_differential --perl-script grep_reference.pl [--cases N] [--seed S] [--first K]
//                     [--show N] [--verbose]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "host/embedded/findchange/findchange.h"
#include "host/text.h"

namespace {

using host::embedded::compileGrep;
using QueryError = host::Error;  // of code Query, the only one these throw
using host::embedded::StoryText;

// splitmix64: the same sequence on every platform and standard library, so a case
// number and a seed name one case everywhere.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return unsigned(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
};

// One piece of text in both forms: the host's (UTF-8 here, converted at the end) and
// perl's pattern syntax.
struct Spelling {
  const char* host;
  const char* perl;
};

// Literal characters of patterns; documents use the same repertoire, so that
// matches are frequent. Non-ASCII ones include a character outside the BMP (a
// surrogate pair on the host's side) and combining marks (U+0301 acute, U+0308
// diaeresis), which words spelt decomposed have after their letters.
constexpr Spelling kLiterals[] = {
    {"a", "a"},          {"b", "b"},        {"c", "c"},          {"A", "A"},
    {"B", "B"},          {" ", " "},        {"1", "1"},          {"\\.", "\\."},
    {"-", "-"},          {"é", "\\x{E9}"},  {"😀", "\\x{1F600}"}, {"—", "\\x{2014}"},
    {"~_", "\\x{2014}"}, {"~s", "\\x{A0}"}, {"\\r", "\\n"},      {"\xCC\x81", "\\x{301}"},
};
constexpr Spelling kEscapes[] = {{"\\d", "\\d"}, {"\\w", "\\w"}, {"\\s", "\\s"},
                                 {"\\D", "\\D"}, {"\\W", "\\W"}, {"\\S", "\\S"}};
constexpr Spelling kClassItems[] = {
    {"a", "a"},
    {"b", "b"},
    {"c", "c"},
    {"a-c", "a-c"},
    {"A-B", "A-B"},
    {" ", " "},
    {"\\.", "\\."},
    {"1", "1"},
    {"0-9", "0-9"},
    {"é", "\\x{E9}"},
    {"\\d", "\\d"},
    {"\\w", "\\w"},
    {"\\s", "\\s"},
    {"😀", "\\x{1F600}"},
    {"\\r", "\\n"},
    {"—", "\\x{2014}"},
    {"\xCC\x88", "\\x{308}"},
    {"\\W", "\\W"},
    {"\\D", "\\D"},
    {"\xCC\x81", "\\x{301}"},
};
constexpr Spelling kAnchors[] = {{"^", "^"}, {"$", "$"}, {"\\b", "\\b"}, {"\\B", "\\B"}};
// Document words are made of these (the host's side; perl gets them with CR and LF swapped):
// "é" precomposed and decomposed, and a diaeresis on whatever comes before it.
constexpr const char* kDocChars[] = {"a", "b", "c", "a",        "b",         "A",
                                     "B", " ", ".", "1",        "2",         "-",
                                     "é", "😀", "—", "\xC2\xA0", "e\xCC\x81", "\xCC\x88"};
// Change template pieces besides group references: host form, perl form (plain text).
constexpr Spelling kTemplateLiterals[] = {{"x", "x"}, {"y", "y"}, {"-", "-"},  {" ", " "},
                                          {"é", "é"}, {"😀", "😀"}, {"~_", "—"}, {"\\r", "\n"}};

template <typename T, std::size_t N>
const T& pick(Rng& r, const T (&a)[N]) {
  return a[r.below(N)];
}

struct Case {
  std::string hostPattern, perlPattern;
  std::string hostTemplate, perlTemplate;  // perl's: \x01 and a digit marks a group
  std::string hostText, perlText;
};

class PatternGen {
 public:
  explicit PatternGen(Rng& r) : r_(r) {}

  void generate(Case& c) {
    if (r_.chance(12)) emit("(?i)", "(?i)");
    alternation(0);
    c.hostPattern = std::move(host_);
    c.perlPattern = std::move(perl_);
  }
  int groups() const { return groups_; }

 private:
  void emit(std::string_view h, std::string_view p) {
    host_ += h;
    perl_ += p;
    afterBackref_ = false;
  }

  // Each of these returns whether what it emitted can match the empty string.
  bool alternation(int depth) {
    unsigned branches = r_.chance(25) ? 2 + r_.below(2) : 1;
    bool nullable = false;
    for (unsigned i = 0; i < branches; ++i) {
      if (i) emit("|", "|");
      nullable |= sequence(depth);
    }
    return nullable;
  }

  bool sequence(int depth) {
    unsigned n = 1 + r_.below(depth == 0 ? 4 : 3);
    bool nullable = true;
    for (unsigned i = 0; i < n; ++i) nullable &= piece(depth);
    return nullable;
  }

  bool piece(int depth) {
    unsigned k = r_.below(100);
    if (depth >= 3 && k >= 60) k = r_.below(60);
    bool quantifiable = true;
    bool nullable = false;  // a back-reference may be to an empty capture
    const int groupsBefore = groups_;
    int ownGroup = 0;
    if (k < 30) {
      const Spelling& s = pick(r_, kLiterals);
      // "\1" followed by a digit would read as another group number.
      if (afterBackref_ && s.host[0] >= '0' && s.host[0] <= '9')
        emit(std::string("[") + s.host + "]", std::string("[") + s.perl + "]");
      else
        emit(s.host, s.perl);
    } else if (k < 37) {
      emit(".", ".");
    } else if (k < 47) {
      charClass();
    } else if (k < 53) {
      const Spelling& s = pick(r_, kEscapes);
      emit(s.host, s.perl);
    } else if (k < 60) {
      const Spelling& s = pick(r_, kAnchors);
      emit(s.host, s.perl);
      quantifiable = false;
      nullable = true;
    } else if (k < 66 && !closed_.empty()) {
      std::string ref = "\\" + std::to_string(closed_[r_.below(unsigned(closed_.size()))]);
      emit(ref, ref);
      afterBackref_ = true;
      nullable = true;
    } else if (k < 80 && groups_ < 9 && negative_ == 0) {
      int n = ++groups_;
      ownGroup = 1;
      emit("(", "(");
      nullable = alternation(depth + 1);
      emit(")", ")");
      closed_.push_back(n);
      // A repeated capturing group that can match empty: perl and PCRE2 differ on
      // when to stop repeating it, and so on what it captured last.
      if (nullable) quantifiable = false;
    } else if (k < 88) {
      emit("(?:", "(?:");
      nullable = alternation(depth + 1);
      emit(")", ")");
    } else {
      bool negative = r_.chance(40);
      emit(negative ? "(?!" : "(?=", negative ? "(?!" : "(?=");
      ++lookahead_;
      negative_ += negative;
      alternation(depth + 1);
      negative_ -= negative;
      --lookahead_;
      emit(")", ")");
      quantifiable = false;
      nullable = true;
    }
    // A capturing group inside a repeated one: perl keeps what it captured in an
    // earlier repetition where PCRE2 unsets it, so such a piece is not repeated.
    if (groups_ - groupsBefore > ownGroup) quantifiable = false;
    if (quantifiable && r_.chance(35)) nullable |= quantifier();
    return nullable;
  }

  void charClass() {
    bool negated = r_.chance(30);
    std::string h = negated ? "[^" : "[", p = h;
    unsigned n = 1 + r_.below(3);
    for (unsigned i = 0; i < n; ++i) {
      const Spelling& s = pick(r_, kClassItems);
      h += s.host;
      p += s.perl;
    }
    emit(h + "]", p + "]");
  }

  // Where perl 5.36 is no reference, the grammar stays out:
  //  - no quantifier allows zero repetitions only ({0}, {0,0}): perl lets such a
  //    literal match once in a UTF-8 string;
  //  - inside a lookahead every quantifier asks for one repetition at least: perl
  //    takes a literal under (?=x*) for a required one and misses matches;
  //  - no capturing group inside a negative lookahead (below): perl keeps what such
  //    a group captured before the lookahead failed, PCRE2 leaves it unset.
  bool quantifier() {  // whether it allows no repetition
    std::string q;
    bool optional = false;
    if (lookahead_ > 0) {
      unsigned lo = 1 + r_.below(2);
      switch (r_.below(3)) {
        case 0:
          q = "+";
          break;
        case 1:
          q = "{" + std::to_string(lo) + "}";
          break;
        default:
          q = "{" + std::to_string(lo) + "," + std::to_string(lo + r_.below(3)) + "}";
          break;
      }
      if (r_.chance(35)) q += "?";
      emit(q, q);
      return false;
    }
    switch (r_.below(6)) {
      case 0:
        q = "*";
        optional = true;
        break;
      case 1:
        q = "+";
        break;
      case 2:
        q = "?";
        optional = true;
        break;
      case 3:
        q = "{" + std::to_string(1 + r_.below(2)) + "}";
        break;
      case 4: {
        unsigned lo = r_.below(3);
        q = "{" + std::to_string(lo) + "," + std::to_string(std::max(lo, 1u) + r_.below(3)) + "}";
        optional = lo == 0;
        break;
      }
      default: {
        unsigned lo = r_.below(3);
        q = "{" + std::to_string(lo) + ",}";
        optional = lo == 0;
        break;
      }
    }
    if (r_.chance(35)) q += "?";
    emit(q, q);
    return optional;
  }

  Rng& r_;
  std::string host_, perl_;
  int groups_ = 0;
  int lookahead_ = 0, negative_ = 0;  // lookaheads (and negative ones) around this point
  std::vector<int> closed_;
  bool afterBackref_ = false;
};

// Swaps CR and LF: the host's paragraph end becomes perl's line end and back.
std::string swapLineEnds(std::string s) {
  for (char& ch : s) {
    if (ch == '\r')
      ch = '\n';
    else if (ch == '\n')
      ch = '\r';
  }
  return s;
}

Case makeCase(std::uint64_t seed, std::uint64_t number) {
  Rng r{seed * 0x100000001B3ull + number};
  Case c;
  PatternGen g(r);
  g.generate(c);
  // Now and then a pattern that both must refuse.
  if (r.chance(4)) {
    static constexpr Spelling kBroken[] = {{"(", "("}, {")", ")"}, {"[a", "[a"}, {"(?<", "(?<"}};
    if (r.chance(20)) {
      c.hostPattern.insert(0, "*");
      c.perlPattern.insert(0, "*");
    } else {
      const Spelling& b = pick(r, kBroken);
      c.hostPattern += b.host;
      c.perlPattern += b.perl;
    }
  } else if (r.chance(2) && g.groups() < 9) {
    c.hostPattern += "\\9";
    c.perlPattern += "\\9";
  }

  unsigned pieces = r.below(5);
  for (unsigned i = 0; i < pieces; ++i) {
    if (r.chance(45)) {
      unsigned n = r.below(unsigned(g.groups()) + 1);
      c.hostTemplate += "$" + std::to_string(n);
      c.perlTemplate += "\x01" + std::to_string(n);
    } else {
      const Spelling& s = pick(r, kTemplateLiterals);
      c.hostTemplate += s.host;
      c.perlTemplate += s.perl;
    }
  }

  unsigned paragraphs = 1 + r.below(4);
  for (unsigned p = 0; p < paragraphs; ++p) {
    if (p) c.hostText += '\r';
    unsigned words = r.below(6);
    for (unsigned w = 0; w < words; ++w) {
      if (w) c.hostText += r.chance(15) ? "  " : " ";
      unsigned len = 1 + r.below(4);
      for (unsigned i = 0; i < len; ++i) c.hostText += pick(r, kDocChars);
    }
  }
  if (r.chance(50)) c.hostText += '\r';
  c.perlText = swapLineEnds(c.hostText);
  return c;
}

struct Outcome {
  bool error = false;
  std::string text;  // the changed text (host form), or the error message
};

Outcome runHost(const Case& c) {
  Outcome o;
  try {
    auto q = compileGrep(
        {.findWhat = host::fromUtf8(c.hostPattern), .changeTo = host::fromUtf8(c.hostTemplate)});
    StoryText story(host::fromUtf8(c.hostText));
    q->apply(story, 0, story.units().size());
    o.text = host::toUtf8(story.units());
  } catch (const QueryError& e) {
    o.error = true;
    o.text = e.what();
  }
  return o;
}

// Shows a text with its control and non-ASCII characters spelled out.
std::string show(std::string_view utf8) {
  std::string out;
  for (char16_t u : host::fromUtf8(utf8)) {
    char buf[16];
    if (u == '\r')
      out += "\\r";
    else if (u == '\n')
      out += "\\n";
    else if (u == '\\')
      out += "\\\\";
    else if (u >= 0x20 && u < 0x7F)
      out += char(u);
    else {
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
      out += buf;
    }
  }
  return "\"" + out + "\"";
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: grep_differential --perl-script FILE [--cases N] [--seed S] [--first K]"
               " [--show N] [--verbose]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t cases = 10000, seed = 1, first = 0, showLimit = 20;
  bool verbose = false;
  std::string script, perl = "perl";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--cases")
      cases = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--seed")
      seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--first")
      first = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--show")
      showLimit = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--perl-script")
      script = value();
    else if (a == "--perl")
      perl = value();
    else if (a == "--verbose")
      verbose = true;
    else
      return usage();
  }
  if (script.empty()) return usage();

  std::vector<Case> all;
  std::vector<Outcome> hostOut;
  std::string batch;
  for (std::uint64_t n = first; n < first + cases; ++n) {
    all.push_back(makeCase(seed, n));
    const Case& c = all.back();
    hostOut.push_back(runHost(c));
    // Where the host gave up backtracking, perl would mostly backtrack for ages too.
    if (hostOut.back().error && hostOut.back().text.find("match limit") != std::string::npos)
      batch += std::string("x\0\0\0", 4);
    else
      batch += c.perlPattern + '\0' + c.perlTemplate + '\0' + c.perlText + '\0';
  }

  namespace fs = std::filesystem;
  fs::path dir =
      fs::temp_directory_path() / ("grep_differential." + std::to_string(seed) + "." +
                                   std::to_string(first) + "." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path in = dir / "cases", out = dir / "results";
  std::ofstream(in, std::ios::binary) << batch;
  std::string cmd = "PERL_SIGNALS=unsafe " + perl + " '" + script + "' '" + in.string() + "' '" +
                    out.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "the perl side failed: %s\n", cmd.c_str());
    fs::remove_all(dir);
    return 2;
  }
  std::vector<std::string> perlOut = splitNul(readFile(out));
  fs::remove_all(dir);
  if (perlOut.size() != all.size()) {
    std::fprintf(stderr, "the perl side gave %zu results for %zu cases\n", perlOut.size(),
                 all.size());
    return 2;
  }

  // A case is the same as perl, or stopped at the host's match limit (the README
  // lists it), or differs: a fault.
  std::uint64_t differences = 0, bothRefused = 0, changed = 0, limit = 0, perlGaveUp = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    const Outcome& h = hostOut[i];
    bool atLimit = h.error && h.text.find("match limit") != std::string::npos;
    if (perlOut[i] == "\x03" && !atLimit) {
      ++perlGaveUp;
      continue;
    }
    bool perlError = !perlOut[i].empty() && perlOut[i][0] == '\x02';
    std::string perlText = perlError ? perlOut[i].substr(1) : swapLineEnds(perlOut[i]);
    bool same = h.error == perlError && (h.error || h.text == perlText);
    // The host stops a pattern that backtracks too much at its match limit (listed in
    // the README); perl was not asked.
    if (atLimit) {
      same = false;
      ++limit;
    }
    if (h.error && perlError) ++bothRefused;
    if (same && !h.error && h.text != c.hostText) ++changed;
    if (!same && !atLimit) ++differences;
    if ((!same && !atLimit && differences <= showLimit) || verbose) {
      std::printf("%s case %llu (seed %llu)\n  pattern  %s\n  template %s\n  text     %s\n",
                  same      ? "same"
                  : atLimit ? "match limit"
                            : "DIFFERENT",
                  static_cast<unsigned long long>(first + i), static_cast<unsigned long long>(seed),
                  show(c.hostPattern).c_str(), show(c.hostTemplate).c_str(),
                  show(c.hostText).c_str());
      std::printf("  host     %s%s\n  perl     %s%s\n", h.error ? "error: " : "",
                  h.error ? h.text.c_str() : show(h.text).c_str(), perlError ? "error: " : "",
                  perlError ? perlText.c_str() : show(perlText).c_str());
    }
  }
  std::printf(
      "%llu cases (seed %llu, from %llu): %llu differences, %llu stopped at the host's "
      "match limit; %llu changed the text, %llu refused by both, %llu too slow for perl\n",
      static_cast<unsigned long long>(all.size()), static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(first), static_cast<unsigned long long>(differences),
      static_cast<unsigned long long>(limit), static_cast<unsigned long long>(changed),
      static_cast<unsigned long long>(bothRefused), static_cast<unsigned long long>(perlGaveUp));
  return differences == 0 ? 0 : 1;
}
