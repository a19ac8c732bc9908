/*
 * Pins the exact output of the word diff and its statistics by comparing literal strings and
 * counts. The plain-text cases go through one helper, which checks the two name lines and hands
 * back the rest, while equal texts and coloured output are compared whole because they lack that
 * plain heading. The statistics are then checked on edits of the same kinds, so both views must
 * agree on what changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/embedded/review.h"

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

TEST(DiffStat, CountsParagraphsAndCharactersAsTheWordDiffShowsThem) {
  // Two spaces and the dash make 3 characters removed, one space and the hyphen 2 added. The
  // dash's three UTF-8 bytes count once, and the dropped empty paragraph counts only as a
  // paragraph.
  EXPECT_EQ(diffStat("Some  text\n\n\nEnd \xE2\x80\x94 here\n", "Some text\n\nEnd - here\n"),
            (DiffStat{2, 1, 0, 3, 2}));
  EXPECT_EQ(host::embedded::describe(DiffStat{2, 1, 0, 3, 2}),
            "2 paragraphs changed, 1 removed, 0 added; 3 characters removed, 2 added");
  EXPECT_EQ(diffStat("same\n", "same\n"), DiffStat{});
}

}  // namespace
