#include "host/embedded/findchange/fontconfig_config.h"

namespace host::embedded {

FcConfig* fontConfig() { return FcConfigGetCurrent(); }

}  // namespace host::embedded

// fontconfig 2.14 loses a block while it parses its configuration, once per process;
// the leak checker of sanitizer builds would otherwise fail every program that asks it
// for a font. Only that library's allocations are excused. It lives beside fontConfig(),
// which every user of fontconfig here calls, so that each such program links it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
