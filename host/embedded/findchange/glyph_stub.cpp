// Builds without FreeType and fontconfig have no glyph queries.
#include "host/embedded/findchange/findchange.h"

namespace host::embedded {

std::unique_ptr<GlyphQuery> compileGlyph(const GlyphQuerySpec&) {
  throw Error(ErrorCode::Query, "glyph queries are not available in this build");
}

}  // namespace host::embedded
