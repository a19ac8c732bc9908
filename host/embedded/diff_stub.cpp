// A build without libgit2 (the Windows cross build) has no diff.
#include <stdexcept>

#include "host/embedded/diff.h"

namespace host::embedded {

void startDiffLibrary() {}

void forEachDiffLine(std::string_view, std::string_view, int,
                     const std::function<void(const DiffHunk&)>&,
                     const std::function<void(const DiffLine&)>&) {
  throw Error(ErrorCode::Unsupported,
              "diff is not available in this build (it was built without libgit2)");
}

void forEachDiffHunk(std::string_view, std::string_view, int,
                     const std::function<void(const DiffHunk&)>&) {
  throw Error(ErrorCode::Unsupported,
              "diff is not available in this build (it was built without libgit2)");
}

}  // namespace host::embedded
