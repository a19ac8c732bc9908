// The build without expat: Scribus documents are recognised but not opened.
#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_readback.h"

namespace host::embedded::sla {

namespace {
[[noreturn]] void unavailable() {
  throw Error(ErrorCode::Format,
              "Scribus documents are not available in this build (it has no expat)");
}
}  // namespace

const std::string* Attributes::get(std::string_view) const { return nullptr; }
const Layer* Document::layer(int) const { return nullptr; }
Document read(std::string_view, const Limits&) { unavailable(); }
std::string write(std::string_view, const Document&, const std::vector<std::u16string_view>&) {
  unavailable();
}
std::optional<std::string> cannotRewrite(const Story&) { return std::nullopt; }
Rewrite rewrite(const Document&, const std::vector<std::u16string_view>&) { unavailable(); }
std::string gunzip(std::string_view, std::uint64_t, std::size_t*) { unavailable(); }
std::string gzip(std::string_view) { unavailable(); }
std::function<bool(std::string&)> writePieces(std::string_view, const Document&,
                                              const std::vector<std::u16string_view>&,
                                              std::shared_ptr<Written>) {
  unavailable();
}
bool readsBack(const std::filesystem::path&, std::string_view, const Document&,
               const std::vector<std::u16string_view>&, const Written&, const Limits&) {
  return false;
}
void Story::followEdits(const std::vector<Edit>&, std::u16string_view) {}
std::uint32_t Story::attributesAt(std::size_t) const { return 0; }
std::uint32_t Story::paragraphAttributesAt(std::size_t) const { return 0; }
bool Story::hyphenationFlag(std::size_t) const { return false; }

}  // namespace host::embedded::sla
