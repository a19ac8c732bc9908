#include <gtest/gtest.h>

#include "host/embedded/findchange/findchange.h"
#include "test_util.h"

#ifdef SWAPWRIGHT_HAVE_GLYPHS
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <vector>
#endif

namespace {

using namespace host::embedded;
using findchange_test::codeOf;
using findchange_test::errorOf;
using findchange_test::show;

#ifdef SWAPWRIGHT_HAVE_GLYPHS

// The font's own character map, read here with FreeType, gives the expected glyph ids.
class Font {
 public:
  // Lists the installed faces with exactly this family and style. Listing is used because matching
  // would return a substitute for a font that is missing. The object stays without a face when
  // nothing is found or the file cannot be opened.
  Font(const char* family, const char* style) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
    // The argument list ends at a null pointer; the cast makes sure that a pointer is passed
    // through the variable arguments.
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, static_cast<char*>(nullptr));
    FcFontSet* set = FcFontList(nullptr, p, os);
    FcChar8* file = nullptr;
    int index = 0;
    if (set && set->nfont > 0) {
      FcPatternGetString(set->fonts[0], FC_FILE, 0, &file);
      FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, &index);
    }
    if (file) {
      FT_Init_FreeType(&lib_);
      // The file name belongs to the font set, so the face must be opened before the set is
      // destroyed below.
      if (FT_New_Face(lib_, reinterpret_cast<const char*>(file), index, &face_)) face_ = nullptr;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    if (face_) {
      FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
      FT_UInt g;
      // FreeType walks the character map in ascending order and sets the glyph to 0 at its end.
      // Several characters can share a glyph, and the first in its list is therefore the lowest.
      for (FT_ULong c = FT_Get_First_Char(face_, &g); g; c = FT_Get_Next_Char(face_, c, &g))
        chars_[g].push_back(char32_t(c));
    }
  }
  ~Font() {
    // The face must go before the library that it was made from. Either can be null when the font
    // was not found.
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }
  // Gives 0 when the font has no glyph for the character.
  std::uint32_t glyph(char32_t c) const { return FT_Get_Char_Index(face_, c); }
  std::uint32_t glyphCount() const { return std::uint32_t(face_->num_glyphs); }
  const std::map<std::uint32_t, std::vector<char32_t>>& chars() const { return chars_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  std::map<std::uint32_t, std::vector<char32_t>> chars_;
};

class GlyphQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests can use both fonts without
    // checking them again.
    if (!sans.ok() || !serif.ok()) GTEST_SKIP() << "DejaVu Sans and DejaVu Serif are needed";
  }
  static std::u16string run(const GlyphQuerySpec& q, std::u16string text,
                            std::size_t* count = nullptr) {
    StoryText s(std::move(text));
    // The range covers the whole story. One edit is returned for each replaced character, so their
    // number is the count of changes.
    PassResult r = compileGlyph(q)->apply(s, 0, s.units().size());
    if (count) *count = r.edits.size();
    return s.units();
  }
  Font sans{"DejaVu Sans", "Book"};
  Font serif{"DejaVu Serif", "Book"};
};

TEST_F(GlyphQueryTest, EveryCharacterOfTheGlyphBecomesTheOther) {
  std::size_t n = 0;
  // The empty third member means that the change uses the find font. The final carriage return has
  // another glyph and stays.
  EXPECT_EQ(show(run({u"DejaVu Sans", sans.glyph('a'), u"", sans.glyph('o')}, u"banana\r", &n)),
            show(u"bonono\r"));
  EXPECT_EQ(n, 3u);
  // The family's plain face is chosen without a style; naming the style finds the same.
  EXPECT_EQ(
      show(run({u"DejaVu Sans\tBook", sans.glyph('a'), u"DejaVu Sans", sans.glyph('o')}, u"a")),
      show(u"o"));
  // Another font for the change.
  EXPECT_EQ(
      show(run({u"DejaVu Sans", sans.glyph('x'), u"DejaVu Serif", serif.glyph(0x2026)}, u"axb")),
      show(u"a\u2026b"));
}

TEST_F(GlyphQueryTest, CharactersOutsideTheBasicPlane) {
  bool astral = false;
  // A character outside the Basic Multilingual Plane, found and changed as one character.
  for (const auto& [g, cs] : sans.chars()) {
    // The front entry is the glyph's lowest character. If that lies above 0xFFFF, the glyph has no
    // character in the basic plane that could be chosen for the change instead.
    if (cs.front() <= 0xFFFF || sans.glyph(cs.front()) != g) continue;
    astral = true;
    char32_t c = cs.front() - 0x10000;
    // The upper ten bits go into the first unit and the lower ten into the second: U+10300 leaves
    // 0x300, which gives D800 and DF00.
    std::u16string pair = {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
    EXPECT_EQ(show(run({u"DejaVu Sans", g, u"", sans.glyph('z')}, u"a" + pair + u"b")),
              show(u"azb"));
    EXPECT_EQ(show(run({u"DejaVu Sans", sans.glyph('z'), u"", g}, u"zz")), show(pair + pair));
    break;
  }
  EXPECT_TRUE(astral) << "the font has no character outside the Basic Multilingual Plane";
}

TEST_F(GlyphQueryTest, RangeInTheMiddle) {
  StoryText s(u"aaaa");
  // The range runs from 1 up to but not including 3, so the outer letters stay although their
  // glyph matches.
  PassResult r =
      compileGlyph({u"DejaVu Sans", sans.glyph('a'), u"", sans.glyph('b')})->apply(s, 1, 3);
  EXPECT_EQ(show(s.units()), show(u"abba"));
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[0].oldStart, 1u);
  // One unit replaces one unit here, so the second edit starts at 2 in the new text just as in the
  // old.
  EXPECT_EQ(r.edits[1].newStart, 2u);
}

TEST_F(GlyphQueryTest, Errors) {
  std::uint32_t a = sans.glyph('a');
  EXPECT_EQ(errorOf([&] {
              compileGlyph({u"No Such Family", a, u"", a});
            }),
            "no font family named \"No Such Family\" is installed");
  // Exact names only: fontconfig would happily stand in another font for these.
  EXPECT_EQ(errorOf([&] {
              compileGlyph({u"dejavu sans", a, u"", a});
            }),
            "no font family named \"dejavu sans\" is installed");
  EXPECT_EQ(errorOf([&] {
              compileGlyph({u"DejaVu Sans", a, u"DejaVu", a});
            }),
            "no font family named \"DejaVu\" is installed");
  EXPECT_EQ(errorOf([&] {
              compileGlyph({u"DejaVu Sans\tWobbly", a, u"", a});
            }),
            "the font family \"DejaVu Sans\" has no style named \"Wobbly\"");
  std::uint32_t past = sans.glyphCount();
  EXPECT_EQ(errorOf([&] {
              compileGlyph({u"DejaVu Sans", past, u"", a});
            }),
            "glyph " + std::to_string(past) + " is not in the font \"DejaVu Sans\" (it has " +
                std::to_string(past) + " glyphs)");
  // A glyph that no character maps to (glyph 0 is the missing-character box).
  EXPECT_EQ(errorOf([&] {
              compileGlyph({u"DejaVu Sans", a, u"", 0});
            }),
            "glyph 0 of the font \"DejaVu Sans\" has no character");
  for (std::uint32_t g = 1; g < past; ++g) {
    if (sans.chars().count(g)) continue;
    EXPECT_EQ(errorOf([&] {
                compileGlyph({u"DejaVu Sans", g, u"", a});
              }),
              "glyph " + std::to_string(g) + " of the font \"DejaVu Sans\" has no character");
    break;
  }
  // The same faults on the change side are the change's: the list tells them by the code.
  struct Side {
    GlyphQuerySpec spec;
    host::ErrorCode code;
  };
  const Side sides[] = {
      {{u"No Such Family", a, u"", a}, host::ErrorCode::Query},
      {{u"DejaVu Sans", a, u"No Such Family", a}, host::ErrorCode::Change},
      {{u"DejaVu Sans", 0, u"", a}, host::ErrorCode::Query},
      {{u"DejaVu Sans", a, u"", 0}, host::ErrorCode::Change},
  };
  for (const auto& side : sides) EXPECT_EQ(codeOf([&] { compileGlyph(side.spec); }), side.code);
}

// Runs of fonts given by name, as a document's formatting gives them.
class Runs final : public StoryFonts {
 public:
  // The runs must be sorted by their first unit, and there must be at least one, starting at 0,
  // because a lookup begins with the first run without checking it.
  explicit Runs(std::vector<std::pair<std::size_t, std::u16string>> runs)
      : runs_(std::move(runs)) {}
  std::u16string fontAt(std::size_t u, std::size_t& runEnd) const override {
    // Moves on while the next run has already begun. With runs at 0, 3 and 6, unit 4 lies in the
    // second and runEnd becomes 6; the last run has no successor and ends at the largest size_t.
    std::size_t i = 0;
    while (i + 1 < runs_.size() && runs_[i + 1].first <= u) ++i;
    runEnd = i + 1 < runs_.size() ? runs_[i + 1].first : std::size_t(-1);
    return runs_[i].second;
  }

 private:
  std::vector<std::pair<std::size_t, std::u16string>> runs_;
};

// With fonts, only the runs in the find font's face match: the same face however it is
// named; no font, a font nobody installed and another face of the family are no match.
TEST_F(GlyphQueryTest, WithFontsOnlyRunsInTheFindFace) {
  auto q = compileGlyph({u"DejaVu Sans", sans.glyph('a'), u"", sans.glyph('o')});
  StoryText s(u"aa|aa|aa|aa|aa|aa");
  Runs runs({{0, u"DejaVu Sans\tBook"},
             {3, u""},
             {6, u"Nowhere Sans\tBook"},
             {9, u"DejaVu Sans\tBold"},
             {12, u"DejaVu Sans\tBook"},
             {13, u"DejaVu Serif\tBook"}});
  // Starting at 1 leaves the first letter alone. Of the rest, units 1 and 12 lie in the find face.
  // Unit 13 follows directly in another font, so the check has to be made by run and not by word.
  PassResult r = q->apply(s, 1, s.units().size(), runs);
  EXPECT_EQ(show(s.units()), show(u"ao|aa|aa|aa|oa|aa"));
  EXPECT_EQ(r.edits.size(), 2u);
  // An empty name means that the changed characters keep the face they have, as no other font was
  // given for the change.
  EXPECT_EQ(q->changeFace(), u"");
  // Another face for the change is the one to set on what changed; the same face
  // named otherwise is not.
  EXPECT_EQ(compileGlyph({u"DejaVu Sans", sans.glyph('a'), u"DejaVu Serif", serif.glyph('o')})
                ->changeFace(),
            u"DejaVu Serif\tBook");
  EXPECT_EQ(compileGlyph({u"DejaVu Sans", sans.glyph('a'), u"DejaVu Sans\tBook", sans.glyph('o')})
                ->changeFace(),
            u"");
}

#else

// The specification is well formed, so the error comes from the missing support and not from the
// query.
TEST(GlyphQuery, NotAvailableInThisBuild) {
  EXPECT_EQ(errorOf([] {
              compileGlyph({u"DejaVu Sans", 1, u"", 2});
            }),
            "glyph queries are not available in this build");
}

#endif

}  // namespace
