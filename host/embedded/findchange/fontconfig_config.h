// The process's fontconfig configuration, for glyph queries and for the fonts that
// formatting knows.
#pragma once

#include <fontconfig/fontconfig.h>

#include "host/owned.h"

namespace host::embedded {

/// fontconfig's objects, each freed by fontconfig.
using FontPattern = host::Owned<FcPattern, FcPatternDestroy>;
using FontSet = host::Owned<FcFontSet, FcFontSetDestroy>;
using FontObjectSet = host::Owned<FcObjectSet, FcObjectSetDestroy>;

/// fontconfig's current configuration, loaded on first use; nullptr when it cannot be.
FcConfig* fontConfig();

}  // namespace host::embedded
