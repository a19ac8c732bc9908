// A build without zstd keeps every history copy whole.
#include <stdexcept>

#include "host/embedded/persistence/delta.h"

namespace host::embedded {

bool compactionAvailable() { return false; }

std::string compactAgainst(std::string_view, std::string_view) {
  throw Error(ErrorCode::Unsupported, "this build cannot compress history copies");
}

std::string compactFiles(const std::filesystem::path&, const std::filesystem::path&) {
  throw Error(ErrorCode::Unsupported, "this build cannot compress history copies");
}

std::string expandAgainst(std::string_view, std::string_view, std::size_t) {
  throw Error(ErrorCode::Unsupported,
              "it is compressed, and this build cannot expand compressed history copies (it has no "
              "zstd)");
}

}  // namespace host::embedded
