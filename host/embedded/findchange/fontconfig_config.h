// The process's fontconfig configuration, for glyph queries and for the fonts that
// formatting knows.
#pragma once

#include <fontconfig/fontconfig.h>

namespace host::embedded {

/// fontconfig's current configuration, loaded on first use; nullptr when it cannot be.
FcConfig* fontConfig();

}  // namespace host::embedded
