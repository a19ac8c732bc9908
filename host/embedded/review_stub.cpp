// The review forms need libgit2, which this build (the Windows cross build) lacks.
#include <stdexcept>

#include "host/embedded/review.h"

namespace host::embedded {
namespace {
[[noreturn]] void unavailable() {
  throw Error(ErrorCode::Unsupported,
              "diff --words and diff --stat are not available in this build");
}
}  // namespace

std::size_t wordLength(std::string_view s) { return s.empty() ? 0 : 1; }
void wordDiff(std::string_view, std::string_view, const std::string&, const std::string&, bool,
              const std::function<void(std::string_view)>&) {
  unavailable();
}
std::string wordDiff(std::string_view, std::string_view, const std::string&, const std::string&,
                     bool) {
  unavailable();
}
void wordDiffHunks(std::string_view, std::string_view, bool,
                   const std::function<void(std::string_view)>&, const std::function<void()>&) {
  unavailable();
}
DiffStat diffStat(std::string_view, std::string_view) { unavailable(); }
std::string describe(const DiffStat&) { return {}; }

}  // namespace host::embedded
