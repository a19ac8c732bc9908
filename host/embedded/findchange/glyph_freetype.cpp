// Glyph queries: fontconfig finds the font file by its exact family (and style) name,
// FreeType reads its character map once at compile time; the pass itself only looks
// characters up in a small sorted table.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/pass.h"
#include "host/embedded/findchange/unicode.h"
#include "host/text.h"

namespace host::embedded {
namespace {

struct FontFile {
  std::string path;
  int index = 0;
};

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};

bool hasString(FcPattern* p, const char* object, const std::string& want) {
  FcChar8* v = nullptr;
  for (int i = 0; FcPatternGetString(p, object, i, &v) == FcResultMatch; ++i)
    if (want == reinterpret_cast<const char*>(v)) return true;
  return false;
}

int intOf(FcPattern* p, const char* object, int fallback) {
  int v = 0;
  return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

/// "Family" or "Family\tStyle". Names are compared exactly: fontconfig's own matching
/// would hand back some other font for a name nobody has installed.
FontFile findFont(const std::u16string& name16) {
  std::string name = host::toUtf8(name16);
  std::string family = name, style;
  if (auto tab = name.find('\t'); tab != std::string::npos) {
    family = name.substr(0, tab);
    style = name.substr(tab + 1);
  }
  if (family.empty()) throw QueryError("no font named (the font name is empty)");
  FcConfig* config = FcConfigGetCurrent();
  if (!config) throw QueryError("fontconfig could not be initialised");
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                       static_cast<char*>(nullptr)));
  std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(config, pattern.get(), objects.get()));
  FcPattern* best = nullptr;
  long bestScore = 0;
  bool familyFound = false;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcPattern* f = fonts->fonts[i];
    if (!hasString(f, FC_FAMILY, family)) continue;
    familyFound = true;
    long score;
    if (!style.empty()) {
      if (!hasString(f, FC_STYLE, style)) continue;
      score = 0;
    } else {
      // Without a style, the plainest face of the family.
      score = std::labs(intOf(f, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR) * 10 +
              std::labs(intOf(f, FC_WIDTH, FC_WIDTH_NORMAL) - FC_WIDTH_NORMAL) * 10 +
              intOf(f, FC_SLANT, FC_SLANT_ROMAN);
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
    // Ties go to the smaller file name, so the choice does not depend on list order.
    if (!best || score < bestScore) {
      best = f;
      bestScore = score;
    } else if (score == bestScore) {
      FcChar8* bestFile = nullptr;
      FcPatternGetString(best, FC_FILE, 0, &bestFile);
      if (std::string(reinterpret_cast<const char*>(file)) <
          std::string(reinterpret_cast<const char*>(bestFile)))
        best = f;
    }
  }
  if (!familyFound) throw QueryError("no font family named \"" + family + "\" is installed");
  if (!best)
    throw QueryError("the font family \"" + family + "\" has no style named \"" + style + "\"");
  FcChar8* file = nullptr;
  FcPatternGetString(best, FC_FILE, 0, &file);
  return {reinterpret_cast<const char*>(file), intOf(best, FC_INDEX, 0)};
}

struct LibraryFree {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceFree {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};

/// Every character whose glyph in the font is `glyph`, in code point order.
std::vector<char32_t> charactersOf(const std::u16string& fontName, std::uint32_t glyph) {
  FontFile file = findFont(fontName);
  FT_Library raw = nullptr;
  if (FT_Init_FreeType(&raw)) throw QueryError("FreeType could not be initialised");
  std::unique_ptr<FT_LibraryRec_, LibraryFree> library(raw);
  FT_Face face = nullptr;
  std::string shown = host::toUtf8(fontName);
  for (char& c : shown)
    if (c == '\t') c = ' ';
  if (FT_New_Face(library.get(), file.path.c_str(), file.index, &face))
    throw QueryError("the font \"" + shown + "\" (" + file.path + ") could not be read");
  std::unique_ptr<FT_FaceRec_, FaceFree> owned(face);
  if (glyph >= FT_UInt(face->num_glyphs))
    throw QueryError("glyph " + std::to_string(glyph) + " is not in the font \"" + shown +
                     "\" (it has " + std::to_string(face->num_glyphs) + " glyphs)");
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE))
    throw QueryError("the font \"" + shown + "\" has no Unicode character map");
  std::vector<char32_t> chars;
  FT_UInt g = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
    if (g == glyph && c < 0x110000 && (c < 0xD800 || c > 0xDFFF)) chars.push_back(char32_t(c));
  if (chars.empty())
    throw QueryError("glyph " + std::to_string(glyph) + " of the font \"" + shown +
                     "\" has no character");
  return chars;
}

class GlyphQuery final : public CompiledQuery {
 public:
  explicit GlyphQuery(const GlyphQuerySpec& spec)
      : find_(charactersOf(spec.findFont, spec.findGlyph)) {
    // A glyph that several characters share changes to the first of them.
    char32_t to =
        charactersOf(spec.changeFont.empty() ? spec.findFont : spec.changeFont, spec.changeGlyph)
            .front();
    unicode::append(change_, to);
  }

  PassResult apply(StoryText& story, std::size_t begin, std::size_t end) override {
    detail::checkRange(story, begin, end);
    std::u16string_view text = story.units();
    detail::PassBuilder pass(story);
    for (std::size_t i = begin; i < end;) {
      std::size_t len;
      char32_t c = unicode::decode(text, i, end, len);
      if (std::binary_search(find_.begin(), find_.end(), c)) {
        pass.begin(i, len).append(change_);
        pass.end();
      }
      i += len;
    }
    return pass.finish(story);
  }

 private:
  std::vector<char32_t> find_;
  std::u16string change_;
};

}  // namespace

std::unique_ptr<CompiledQuery> compileGlyph(const GlyphQuerySpec& spec) {
  return std::make_unique<GlyphQuery>(spec);
}

}  // namespace host::embedded

// fontconfig 2.14 loses a block while it parses its configuration, once per process;
// the leak checker of sanitizer builds would otherwise fail every program that runs a
// glyph query. Only that library's allocations are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
