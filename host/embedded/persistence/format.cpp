#include "host/embedded/persistence/format.h"

#include <array>
#include <nlohmann/json.hpp>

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

const nlohmann::json* sessionValue(const nlohmann::json& object, std::string_view where,
                                   std::string_view key, SessionType type, bool required) {
  static constexpr const char* expected[] = {"a string",          "a whole number from 0",
                                             "a whole number",    "true or false",
                                             "an object ({...})", "an array ([...])"};
  const char* must = expected[static_cast<int>(type)];
  std::string place =
      where.empty() ? std::string(key) : std::string(where) + "." + std::string(key);
  auto found = object.find(key);
  if (found == object.end()) {
    if (required) throw SessionKeyError(place, std::string("is missing (it must be ") + must + ")");
    return nullptr;
  }
  const nlohmann::json& v = *found;
  bool ok = false;
  switch (type) {
    case SessionType::String:
      ok = v.is_string();
      break;
    case SessionType::Count:
      ok = v.is_number_unsigned();
      break;
    case SessionType::Integer:
      ok = v.is_number_integer();
      break;
    case SessionType::Boolean:
      ok = v.is_boolean();
      break;
    case SessionType::Object:
      ok = v.is_object();
      break;
    case SessionType::Array:
      ok = v.is_array();
      break;
  }
  if (!ok) {
    std::string given = v.is_object()  ? std::string("an object")
                        : v.is_array() ? std::string("an array")
                                       : v.dump();
    if (given.size() > 40) given = given.substr(0, 37) + "...";
    throw SessionKeyError(place, std::string("must be ") + must + ", not " + given);
  }
  return &v;
}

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
