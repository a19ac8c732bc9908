// The installed faces, as fontconfig lists them: every family name of a face with the
// style name of the same language (DejaVu Sans Condensed is "DejaVu Sans" "Condensed Bold"
// and "DejaVu Sans Condensed" "Bold"), so that either split of a full name is found.
#include <fontconfig/fontconfig.h>

#include <memory>

#include "host/embedded/findchange/fontconfig_config.h"
#include "host/embedded/formatting/formatting.h"
#include "host/text.h"

namespace host::embedded::formatting {
FontCatalog FontCatalog::installed() {
  FontCatalog catalog;
  FcConfig* config = fontConfig();
  if (!config) return catalog;
  FontPattern pattern(FcPatternCreate());
  FontObjectSet objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, static_cast<char*>(nullptr)));
  FontSet fonts(FcFontList(config, pattern.get(), objects.get()));
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch &&
                    FcPatternGetString(fonts->fonts[i], FC_STYLE, n, &style) == FcResultMatch;
         ++n)
      catalog.add({host::fromUtf8(reinterpret_cast<const char*>(family)),
                   host::fromUtf8(reinterpret_cast<const char*>(style))});
  }
  return catalog;
}

}  // namespace host::embedded::formatting
