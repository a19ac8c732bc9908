// Builds without PCRE2 (the Windows cross build) have no grep queries.
#include "host/embedded/findchange/findchange.h"

namespace host::embedded {

std::unique_ptr<CompiledQuery> compileGrep(const GrepQuerySpec&) {
  throw QueryError("grep queries are not available in this build");
}

}  // namespace host::embedded
