// Builds without PCRE2 (the Windows cross build) have no regular expressions. A pattern
// that is a plain literal, with a change that names no group and no code, is still
// searched, by the text engine and case-sensitively as grep is; any other fails.
#include <string_view>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded {

std::unique_ptr<CompiledQuery> compileGrep(const GrepQuerySpec& spec) {
  auto plain = [](std::u16string_view s, std::u16string_view special) {
    return s.find_first_of(special) == std::u16string_view::npos;
  };
  if (!spec.findWhat.empty() && plain(spec.findWhat, u"\\^$.|?*+()[]{}~") &&
      plain(spec.changeTo, u"\\$~^"))
    return compileText({spec.findWhat, spec.changeTo, /*caseSensitive=*/true});
  throw Error(ErrorCode::Query, "grep queries are not available in this build");
}

}  // namespace host::embedded
