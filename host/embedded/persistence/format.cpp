#include "host/embedded/persistence/format.h"

#include <array>

#include "host/embedded/formats/plaintext.h"
#include "host/embedded/formats/sla/sla_format.h"

namespace host::embedded {
namespace {

// In the order they are asked; the last one claims every file.
const std::array<const DocumentFormat*, 2>& formats() {
  static const std::array<const DocumentFormat*, 2> all = {&slaFormat(), &plainTextFormat()};
  return all;
}

}  // namespace

const DocumentFormat& formatForFile(const std::filesystem::path& file) {
  for (const DocumentFormat* f : formats())
    if (f->claims(file)) return *f;
  return defaultFormat();
}

const DocumentFormat* formatNamed(std::string_view name) {
  for (const DocumentFormat* f : formats())
    if (f->name() == name) return f;
  return nullptr;
}

const DocumentFormat& defaultFormat() { return plainTextFormat(); }

std::string documentBytes(const DocumentData& document) {
  std::string all;
  Pieces next = document.format->save(document);
  while (next(all)) {
  }
  return all;
}

}  // namespace host::embedded
