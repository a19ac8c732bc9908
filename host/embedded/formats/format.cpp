#include "host/embedded/formats/format.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/embedded/formats/plaintext.h"
#include "host/embedded/formats/sla/sla_format.h"

namespace host::embedded {

Error sessionKeyError(std::string key, const std::string& problem) {
  std::string message = key + " " + problem;
  return Error(ErrorCode::SessionKey, {.key = std::move(key)}, message);
}

std::string keyProblem(const Error& e) {
  const std::string message = e.what();
  return message.substr(std::min(message.size(), e.where().key.size() + 1));
}

namespace {
// A new format is one more row here.
std::vector<const DocumentFormat*>& formatTable() {
  static std::vector<const DocumentFormat*> all = {&plainTextFormat(), &slaFormat()};
  return all;
}
}  // namespace

const std::vector<const DocumentFormat*>& documentFormats() { return formatTable(); }

void addDocumentFormat(const DocumentFormat& format) { formatTable().push_back(&format); }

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
    if (required) throw sessionKeyError(place, std::string("is missing (it must be ") + must + ")");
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
    throw sessionKeyError(place, std::string("must be ") + must + ", not " + given);
  }
  return &v;
}

std::optional<std::size_t> loneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0xD800 || u > 0xDFFF) continue;
    if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return i;
  }
  return std::nullopt;
}

std::optional<UnheldCharacter> DocumentFormat::cannotHold(std::u16string_view text) const {
  if (auto at = loneSurrogate(text))
    return UnheldCharacter{*at,
                           "half of a surrogate pair without the other, which no text "
                           "file can hold"};
  return std::nullopt;
}

const DocumentFormat& formatForFile(const std::filesystem::path& file) {
  for (const DocumentFormat* f : documentFormats())
    if (f != &defaultFormat() && f->claims(file)) return *f;
  return defaultFormat();
}

const DocumentFormat* formatNamed(std::string_view name) {
  for (const DocumentFormat* f : documentFormats())
    if (f->name() == name) return f;
  return nullptr;
}

const DocumentFormat& defaultFormat() { return *documentFormats().front(); }

namespace {
// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}
}  // namespace

std::string formatNames() {
  std::vector<std::string> names;
  for (const DocumentFormat* f : documentFormats())
    names.push_back("\"" + std::string(f->name()) + "\"");
  return listed(names);
}

std::string openableFiles() {
  std::string out;
  for (const DocumentFormat* f : documentFormats())
    out += (out.empty() ? "" : " or ") + std::string(f->description());
  return out;
}

namespace {
FormatLimits& currentLimits() {
  static FormatLimits limits;
  return limits;
}
}  // namespace

const FormatLimits& formatLimits() { return currentLimits(); }
void setFormatLimits(const FormatLimits& limits) { currentLimits() = limits; }

std::string documentBytes(const DocumentData& document) {
  if (document.storiesUnread)
    throw std::logic_error("the stories of \"" + pathText(document.path) + "\" were not read");
  std::string all;
  Pieces next = document.format->save(document);
  while (next(all)) {
  }
  return all;
}

}  // namespace host::embedded
