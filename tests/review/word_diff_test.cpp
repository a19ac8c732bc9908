#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/embedded/diff.h"
#include "host/embedded/review.h"

namespace host::embedded {
void PrintTo(const DiffStat& s, std::ostream* out) { *out << describe(s); }
}  // namespace host::embedded

namespace {

using host::embedded::DiffStat;
using host::embedded::diffStat;
using host::embedded::wordDiff;

// The body of a word diff, without its two name lines.
std::string body(const std::string& oldText, const std::string& newText) {
  std::string d = wordDiff(oldText, newText, "a", "b", false);
  const std::string head = "--- a\n+++ b\n";
  EXPECT_EQ(d.substr(0, head.size()), head);
  // The min keeps substr from throwing when the diff is shorter than the 12-byte heading, as it is
  // for equal texts; the check above then reports the failure.
  return d.substr(std::min(head.size(), d.size()));
}

// Removed text stands in [-...-] and added text in {+...+}. A run of spaces is replaced whole, so
// two spaces becoming one reads as two removed and one added. A changed paragraph end shows as a
// pilcrow, and hunk headers count paragraphs: joining two gives "-1,2 +1".
TEST(WordDiff, ShowsTheWordsThatChangedInsideTheirParagraph) {
  struct Case {
    const char* what;
    std::string oldText, newText, expected;
  };
  const Case cases[] = {
      {"one space less", "Some  text here.\n", "Some text here.\n",
       "@@ -1 +1 @@\nSome[-  -]{+ +}text here.\n"},
      {"inside a word", "The colour is red.\n", "The color is red.\n",
       "@@ -1 +1 @@\nThe [-colour-]{+color+} is red.\n"},
      {"across words", "one two three four\n", "one 2 3 four\n",
       "@@ -1 +1 @@\none [-two three-]{+2 3+} four\n"},
      {"a quote and a dash stand alone", "He said \"no\" -- twice.\n",
       "He said \xE2\x80\x9Cno\xE2\x80\x9D \xE2\x80\x94 twice.\n",
       "@@ -1 +1 @@\nHe said [-\"-]{+\xE2\x80\x9C+}no[-\" ---]{+\xE2\x80\x9D \xE2\x80\x94+} "
       "twice.\n"},
      {"at the paragraph's end", "Ends with a space \nNext\n", "Ends with a space\nNext\n",
       "@@ -1,2 +1,2 @@\nEnds with a space[- -]\nNext\n"},
      {"a paragraph end removed", "First\n\n\nSecond\n", "First\n\nSecond\n",
       "@@ -1,4 +1,3 @@\nFirst\n\n[-\xC2\xB6-]\nSecond\n"},
      {"two paragraphs joined", "left\nright\n", "left right\n",
       "@@ -1,2 +1 @@\nleft[-\xC2\xB6-]\n{+ +}right\n"},
      {"a paragraph added at the end", "a\n", "a\nb\n", "@@ -1 +1,2 @@\na\n{+b\xC2\xB6+}\n"},
      {"a last line without a break", "x y", "x z", "@@ -1 +1 @@\nx [-y-]{+z+}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(body(c.oldText, c.newText), c.expected);
  }
  EXPECT_EQ(wordDiff("same\n", "same\n", "a", "b", false), "");
}

TEST(WordDiff, KeepsThreeParagraphsOfContextAndColoursOnATerminal) {
  const std::string before = "1\n2\n3\n4\nfive\n6\n7\n8\n9\n";
  const std::string after = "1\n2\n3\n4\nFIVE\n6\n7\n8\n9\n";
  // The change is in paragraph 5, so the hunk runs from 2 to 8, seven paragraphs, and leaves out 1
  // and 9.
  EXPECT_EQ(body(before, after), "@@ -2,7 +2,7 @@\n2\n3\n4\n[-five-]{+FIVE+}\n6\n7\n8\n");
  // With colour on, red and green replace the brackets.
  EXPECT_EQ(wordDiff("a b\n", "a c\n", "x", "y", true),
            "\x1b[1m--- x\x1b[m\n\x1b[1m+++ y\x1b[m\n\x1b[36m@@ -1 +1 @@\x1b[m\n"
            "a \x1b[31mb\x1b[m\x1b[32mc\x1b[m\n");
}

// The counts pair a removed paragraph with the added one of the same words, and count
// the characters one by one within the pair.
TEST(DiffStat, CountsParagraphsPairedByTheirWordsAndCharactersOneByOne) {
  struct Case {
    const char* what;
    std::string oldText, newText;
    DiffStat expected;
  };
  const Case cases[] = {
      {"spaces, a dash and an empty paragraph",
       "Some  text\n\n\nEnd \xE2\x80\x94 here\n",
       "Some text\n\nEnd - here\n",
       {2, 1, 0, 2, 1}},
      {"inside a word", "The colour is red.\n", "The color is red.\n", {1, 0, 0, 1, 0}},
      {"an accent, one character of two bytes", "caf\xC3\xA9\n", "caf\xC3\xA8\n", {1, 0, 0, 1, 1}},
      {"paragraphs removed between edited ones",
       "a  b\n\nc  d\n\n\ne  f\n",
       "a b\nc d\ne f\n",
       {3, 3, 0, 3, 0}},
      {"a paragraph added and one edited after it",
       "one two\nthree  four\n",
       "one two\nnew\nthree four\n",
       {1, 0, 1, 1, 3}},
      {"two paragraphs joined", "left\nright\n", "left right\n", {1, 1, 0, 0, 1}},
      {"a last line without a break", "x y", "x z", {1, 0, 0, 1, 1}},
      {"paragraphs alike around the change",
       "x\n\na  b\n\nx\n",
       "x\n\na b\n\nx\n",
       {1, 0, 0, 1, 0}},
      {"a paragraph moved", "Anna\nBert\nCarl\n", "Bert\nCarl\nAnna\n", {0, 1, 1, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(diffStat(c.oldText, c.newText), c.expected);
  }
  EXPECT_EQ(host::embedded::describe(DiffStat{2, 1, 0, 3, 2}),
            "2 paragraphs changed, 1 removed, 0 added; 3 characters removed, 2 added");
  EXPECT_EQ(diffStat("same\n", "same\n"), DiffStat{});
}

// Texts of many paragraphs, each edited the way a cleanup list or an author edits it.
struct Edited {
  std::string before, after;
};

Edited editedManuscript(unsigned seed, std::size_t paragraphs) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* words[] = {"the", "of", "and", "colour", "river", "said", "teh", "window", "x"};
  auto paragraph = [&](std::size_t n) {
    std::string p;
    for (std::size_t w = 0; w < n; ++w) {
      if (w) p += pick(10) ? " " : "  ";
      p += pick(20) ? words[pick(9)] : "\"quoted\"";
      if (!pick(8)) p += pick(2) ? " ," : ".";
    }
    return p;
  };
  Edited e;
  for (std::size_t i = 0; i < paragraphs; ++i) {
    std::string p = pick(12) ? paragraph(1 + pick(60)) : "";
    // One long paragraph rewritten whole: more than the exact comparison takes.
    if (i == paragraphs / 2) p = paragraph(1500);
    e.before += p + "\n";
    std::string q = i == paragraphs / 2 ? paragraph(1400) : p;
    for (std::size_t at; (at = q.find("  ")) != std::string::npos;) q.erase(at, 1);
    for (std::size_t at; (at = q.find(" ,")) != std::string::npos;) q.erase(at, 1);
    for (std::size_t at = 0; (at = q.find("teh", at)) != std::string::npos;)
      q.replace(at, 3, "the");
    switch (pick(10)) {
      case 0:  // removed (empty paragraphs most of all)
        if (q.empty() || !pick(3)) continue;
        break;
      case 1:  // joined with the next
        e.after += q + " ";
        continue;
      case 2:  // split in two
        if (q.size() > 10) q.insert(q.find(' ', q.size() / 2) + 1, "\n");
        break;
      case 3:  // a paragraph added before it
        e.after += paragraph(5) + "\n";
        break;
      default:
        break;
    }
    e.after += q + "\n";
  }
  return e;
}

// The old and the new text of a word diff's body, read back from its marks.
Edited readBack(const std::string& body) {
  Edited e;
  std::size_t i = 0;
  bool skipBreak[2] = {false, false};  // after a marked paragraph end, its own line break
  while (i < body.size()) {
    if (body.compare(i, 2, "@@") == 0) {
      i = body.find('\n', i) + 1;
      continue;
    }
    for (int side : {0, 1}) {
      const char* open = side ? "{+" : "[-";
      const char* close = side ? "+}" : "-]";
      if (body.compare(i, 2, open) != 0) continue;
      const std::size_t end = body.find(close, i + 2);
      std::string run = body.substr(i + 2, end - i - 2);
      const bool paragraphEnd = run.size() >= 2 && run.compare(run.size() - 2, 2, "\xC2\xB6") == 0;
      if (paragraphEnd) run.replace(run.size() - 2, 2, "\n");
      (side ? e.after : e.before) += run;
      skipBreak[side] = paragraphEnd;
      i = end + 2;
      goto next;
    }
    if (body[i] == '\n' && (skipBreak[0] || skipBreak[1])) {
      skipBreak[0] = skipBreak[1] = false;
      ++i;
      continue;
    }
    e.before += body[i];
    e.after += body[i];
    ++i;
  next:;
  }
  return e;
}

// Many paragraphs edited in every way at once: the word diff of each hunk reads back as
// exactly the hunk's old and new paragraphs, and the counts add up to the texts: what
// was removed less what was added is what the old text has more, in paragraphs and in
// characters.
TEST(WordDiff, ReadsBackAsBothTextsWhereverParagraphsMoveAndCountsAgree) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Edited e = editedManuscript(seed, 400);
    const std::string hunks = body(e.before, e.after);
    std::string wantBefore, wantAfter;
    host::embedded::forEachDiffLine(
        e.before, e.after, 3, [](const host::embedded::DiffHunk&) {},
        [&](const host::embedded::DiffLine& l) {
          const std::string line = std::string(l.text) + "\n";
          if (l.origin != '+') wantBefore += line;
          if (l.origin != '-') wantAfter += line;
        });
    const Edited got = readBack(hunks);
    EXPECT_EQ(got.before, wantBefore);
    EXPECT_EQ(got.after, wantAfter);
    const DiffStat stat = diffStat(e.before, e.after);
    auto count = [](const std::string& t, char what) {
      return static_cast<long>(std::count(t.begin(), t.end(), what));
    };
    auto characters = [](const std::string& t) {
      return static_cast<long>(std::count_if(t.begin(), t.end(), [](char c) {
        return c != '\n' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }));
    };
    EXPECT_EQ(long(stat.paragraphsRemoved) - long(stat.paragraphsAdded),
              count(e.before, '\n') - count(e.after, '\n'));
    EXPECT_EQ(long(stat.charactersRemoved) - long(stat.charactersAdded),
              characters(e.before) - characters(e.after));
    EXPECT_GT(stat.paragraphsChanged, 100u);
  }
}

}  // namespace
