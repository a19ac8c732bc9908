// The plain-text document loader and saver on any bytes: valid UTF-8 loads and saves
// back byte for byte; anything else is refused at the first bad byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/embedded/formats/plaintext.h"
#include "host/text.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto bad = host::firstInvalidUtf8(bytes);
  try {
    host::embedded::LoadedText t = host::embedded::loadPlainText(bytes);
    check(!bad.has_value());
    check(host::embedded::savePlainText(t.story, t.format) == bytes);
  } catch (const host::Error& e) {
    check(bad.has_value() && e.offset() == *bad);
  }
  return 0;
}
