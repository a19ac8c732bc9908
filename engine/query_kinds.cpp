#include "engine/query_kinds.h"

#include "host/ids.h"

namespace engine {
namespace {

namespace id = host::id;

constexpr host::DispId kTextFlags[] = {id::FCsS, id::FIFN, id::FIHL, id::FILL,
                                       id::FILS, id::FIMP, id::FHWd};
constexpr host::DispId kFlags[] = {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP};

const QueryFamily kFamilies[] = {
    {QueryKind::Text, u"text", "FindTextPreferences", "ChangeTextPreferences",
     u"app.findTextPreferences.properties = ", u"app.changeTextPreferences.properties = ",
     u"app.voriDizodiTextOptions.properties = ", "ChangeText", id::pFTP, id::pCxP, 1, id::pFCT,
     &host::iid::TextOptions, kTextFlags},
    {QueryKind::Grep, u"grep", "FindGrepPreferences", "ChangeGrepPreferences",
     u"app.findGrepPreferences.properties = ", u"app.changeGrepPreferences.properties = ",
     u"app.voriDizodiGrepOptions.properties = ", "ChangeGrep", id::pFGP, id::pCGP, 0, id::pFCG,
     &host::iid::GrepOptions, kFlags},
    {QueryKind::Glyph, u"glyph", "FindGlyphPreferences", "ChangeGlyphPreferences",
     u"app.findGlyphPreferences.properties = ", u"app.changeGlyphPreferences.properties = ",
     u"app.voriDizodiGlyphOptions.properties = ", "ChangeGlyph", id::pFPP, id::pCPP, 2, id::pFCp,
     &host::iid::GlyphOptions, kFlags},
};

}  // namespace

std::span<const QueryFamily> queryFamilies() { return kFamilies; }

const QueryFamily& queryFamily(QueryKind kind) { return kFamilies[static_cast<int>(kind)]; }

}  // namespace engine
