// Builds without fontconfig know only the fonts a document names.
#include "host/embedded/formatting/formatting.h"

namespace host::embedded::formatting {

FontCatalog FontCatalog::installed() { return {}; }

}  // namespace host::embedded::formatting
