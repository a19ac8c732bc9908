// Glyph queries: fontconfig finds the font file by its exact family (and style) name,
// FreeType reads its character map once at compile time; the pass itself only looks
// characters up in a small sorted table, and each font name a story's runs give up once.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/fontconfig_config.h"
#include "host/embedded/findchange/pass.h"
#include "host/embedded/findchange/unicode.h"
#include "host/text.h"

namespace host::embedded {
namespace {

struct FontFile {
  std::string path;
  int index = 0;
  std::string family, style;  // as fontconfig names the face
  bool sameFace(const FontFile& o) const { return path == o.path && index == o.index; }
};

/// The index of `want` among the pattern's values of `object`, or -1.
int indexOf(FcPattern* p, const char* object, const std::string& want) {
  FcChar8* v = nullptr;
  for (int i = 0; FcPatternGetString(p, object, i, &v) == FcResultMatch; ++i)
    if (want == reinterpret_cast<const char*>(v)) return i;
  return -1;
}

int intOf(FcPattern* p, const char* object, int fallback) {
  int v = 0;
  return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

std::string stringOf(FcPattern* p, const char* object, int i) {
  FcChar8* v = nullptr;
  if (FcPatternGetString(p, object, i, &v) != FcResultMatch &&
      FcPatternGetString(p, object, 0, &v) != FcResultMatch)
    return {};
  return reinterpret_cast<const char*>(v);
}

struct Lookup {
  std::optional<FontFile> file;
  bool familyFound = false;
};

/// The installed face of that family and style (the plainest face without a style).
/// Names are compared exactly: fontconfig's own matching would hand back some other font
/// for a name nobody has installed.
Lookup lookUp(const std::string& family, const std::string& style) {
  Lookup found;
  FcConfig* config = fontConfig();
  if (!config) throw Error(ErrorCode::Query, "fontconfig could not be initialised");
  FontPattern pattern(FcPatternCreate());
  FontObjectSet objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT,
                                         FC_SLANT, FC_WIDTH, static_cast<char*>(nullptr)));
  FontSet fonts(FcFontList(config, pattern.get(), objects.get()));
  FcPattern* best = nullptr;
  int bestFamily = 0;
  long bestScore = 0;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcPattern* f = fonts->fonts[i];
    int familyIndex = indexOf(f, FC_FAMILY, family);
    if (familyIndex < 0) continue;
    found.familyFound = true;
    long score;
    if (!style.empty()) {
      // The style in the family's language: "DejaVu Sans" "Bold" is not the condensed
      // face, whose names are "DejaVu Sans" "Condensed Bold" and "DejaVu Sans Condensed" "Bold".
      if (stringOf(f, FC_STYLE, familyIndex) != style) continue;
      score = 0;
    } else {
      score = std::labs(intOf(f, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR) * 10 +
              std::labs(intOf(f, FC_WIDTH, FC_WIDTH_NORMAL) - FC_WIDTH_NORMAL) * 10 +
              intOf(f, FC_SLANT, FC_SLANT_ROMAN);
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
    // Ties go to the smaller file name, so the choice does not depend on list order.
    bool better = !best || score < bestScore;
    if (!better && score == bestScore) {
      FcChar8* bestFile = nullptr;
      FcPatternGetString(best, FC_FILE, 0, &bestFile);
      better = std::string(reinterpret_cast<const char*>(file)) <
               std::string(reinterpret_cast<const char*>(bestFile));
    }
    if (better) {
      best = f;
      bestScore = score;
      bestFamily = familyIndex;
    }
  }
  if (best)
    found.file = FontFile{stringOf(best, FC_FILE, 0), intOf(best, FC_INDEX, 0), family,
                          style.empty() ? stringOf(best, FC_STYLE, bestFamily) : style};
  return found;
}

std::pair<std::string, std::string> familyAndStyle(const std::u16string& name16) {
  std::string name = host::toUtf8(name16);
  if (auto tab = name.find('\t'); tab != std::string::npos)
    return {name.substr(0, tab), name.substr(tab + 1)};
  return {name, {}};
}

/// "Family" or "Family\tStyle", which must be installed. A font the query cannot have is
/// failed with `code`: the find side's (Query) or the change side's (Change).
FontFile findFont(const std::u16string& name, ErrorCode code) {
  auto [family, style] = familyAndStyle(name);
  if (family.empty()) throw Error(code, "no font named (the font name is empty)");
  Lookup l = lookUp(family, style);
  if (!l.familyFound) throw Error(code, "no font family named \"" + family + "\" is installed");
  if (!l.file)
    throw Error(code, "the font family \"" + family + "\" has no style named \"" + style + "\"");
  return *l.file;
}

using FreeTypeLibrary = host::Owned<FT_LibraryRec_, FT_Done_FreeType>;
using FreeTypeFace = host::Owned<FT_FaceRec_, FT_Done_Face>;

/// Every character whose glyph in the font is `glyph`, in code point order; a glyph or
/// font the query cannot use is failed with `code`, as in findFont.
std::vector<char32_t> charactersOf(const FontFile& file, const std::u16string& fontName,
                                   std::uint32_t glyph, ErrorCode code) {
  FT_Library raw = nullptr;
  if (FT_Init_FreeType(&raw)) throw Error(ErrorCode::Query, "FreeType could not be initialised");
  FreeTypeLibrary library(raw);
  FT_Face face = nullptr;
  std::string shown = host::toUtf8(fontName);
  for (char& c : shown)
    if (c == '\t') c = ' ';
  if (FT_New_Face(library.get(), file.path.c_str(), file.index, &face))
    throw Error(code, "the font \"" + shown + "\" (" + file.path + ") could not be read");
  FreeTypeFace owned(face);
  if (glyph >= FT_UInt(face->num_glyphs))
    throw Error(code, "glyph " + std::to_string(glyph) + " is not in the font \"" + shown +
                          "\" (it has " + std::to_string(face->num_glyphs) + " glyphs)");
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE))
    throw Error(code, "the font \"" + shown + "\" has no Unicode character map");
  std::vector<char32_t> chars;
  FT_UInt g = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
    if (g == glyph && c < 0x110000 && (c < 0xD800 || c > 0xDFFF)) chars.push_back(char32_t(c));
  if (chars.empty())
    throw Error(
        code, "glyph " + std::to_string(glyph) + " of the font \"" + shown + "\" has no character");
  return chars;
}

class FontGlyphQuery final : public GlyphQuery {
 public:
  explicit FontGlyphQuery(const GlyphQuerySpec& spec)
      : findFile_(findFont(spec.findFont, ErrorCode::Query)), timeLimit_(spec.timeLimitSeconds) {
    if (!(timeLimit_ > 0)) throw Error(ErrorCode::Query, "the query time limit must be positive");
    find_ = charactersOf(findFile_, spec.findFont, spec.findGlyph, ErrorCode::Query);
    const bool ownChangeFont = !spec.changeFont.empty();
    FontFile changeFile = ownChangeFont ? findFont(spec.changeFont, ErrorCode::Change) : findFile_;
    // A glyph that several characters share changes to the first of them.
    char32_t to = charactersOf(changeFile, ownChangeFont ? spec.changeFont : spec.findFont,
                               spec.changeGlyph, ErrorCode::Change)
                      .front();
    unicode::append(change_, to);
    if (!changeFile.sameFace(findFile_))
      changeFace_ = host::fromUtf8(changeFile.family + "\t" + changeFile.style);
  }

  PassResult apply(StoryText& story, std::size_t begin, std::size_t end) override {
    return pass(story, begin, end, nullptr);
  }
  PassResult apply(StoryText& story, std::size_t begin, std::size_t end,
                   const StoryFonts& fonts) override {
    return pass(story, begin, end, &fonts);
  }
  const std::u16string& changeFace() const override { return changeFace_; }
  const std::u16string& changeText() const override { return change_; }

 private:
  PassResult pass(StoryText& story, std::size_t begin, std::size_t end, const StoryFonts* fonts) {
    detail::checkRange(story, begin, end);
    std::u16string_view text = story.units();
    detail::PassBuilder pass(story, 0, maxStoryUnits());
    detail::Deadline deadline(timeLimit_);
    for (std::size_t i = begin; i < end;) {
      deadline.tick();
      std::size_t runEnd = end;
      if (fonts) {
        std::u16string font = fonts->fontAt(i, runEnd);
        runEnd = std::min(std::max(runEnd, i + 1), end);
        if (!inFindFace(font)) {
          i = runEnd;
          continue;
        }
      }
      while (i < runEnd) {
        deadline.tick();
        std::size_t len;
        char32_t c = unicode::decode(text, i, end, len);
        if (std::binary_search(find_.begin(), find_.end(), c)) {
          pass.begin(i, len, change_.size()).append(change_);
          pass.end();
        }
        i += len;
      }
    }
    return pass.finish(story);
  }

  // Looked up once per font name a story names.
  bool inFindFace(const std::u16string& font) {
    auto it = faces_.find(font);
    if (it != faces_.end()) return it->second;
    bool same = false;
    if (!font.empty()) {
      auto [family, style] = familyAndStyle(font);
      Lookup l = lookUp(family, style);
      same = l.file && l.file->sameFace(findFile_);
    }
    return faces_[font] = same;
  }

  FontFile findFile_;
  double timeLimit_;
  std::vector<char32_t> find_;
  std::u16string change_, changeFace_;
  std::map<std::u16string, bool> faces_;
};

}  // namespace

std::unique_ptr<GlyphQuery> compileGlyph(const GlyphQuerySpec& spec) {
  return std::make_unique<FontGlyphQuery>(spec);
}

}  // namespace host::embedded
