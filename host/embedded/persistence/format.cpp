/*
 * Chooses the format that handles a document, checks values taken from the session JSON, and
 * supplies the bytes a document is saved as. Formats are looked up by file or by name in one fixed
 * list. For a document whose stories were read, the bytes come from its format; otherwise
 * savedBytes streams the working copy and compares its fingerprint with the recorded one at the
 * end.
 */
#include "host/embedded/persistence/format.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/embedded/formats/plaintext.h"
#include "host/embedded/formats/sla/sla_format.h"

namespace host::embedded {
namespace {

// In the order they are asked; the last one claims every file.
const std::array<const DocumentFormat*, 2>& formats() {
  // A new format has to go before plain text, or formatForFile would never reach it.
  static const std::array<const DocumentFormat*, 2> all = {&slaFormat(), &plainTextFormat()};
  return all;
}

}  // namespace

const nlohmann::json* sessionValue(const nlohmann::json& object, std::string_view where,
                                   std::string_view key, SessionType type, bool required) {
  // Indexed by the numeric value of SessionType, so the entries must keep the order of that enum.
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
      // The JSON parser stores non-negative whole numbers as unsigned, so 5 passes while -1 and
      // 5.0 do not. The Integer case accepts both signs.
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
    // Keeps the message short: a value of 50 characters becomes its first 37 plus "...", 40 in
    // all.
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
  if (document.storiesUnread)
    throw std::logic_error("the stories of \"" + pathText(document.path) + "\" were not read");
  std::string all;
  Pieces next = document.format->save(document);
  // The body is empty because each call appends its piece directly to all.
  while (next(all)) {
  }
  return all;
}

Pieces savedBytes(const std::filesystem::path& stateFolder, const DocumentData& document) {
  if (!document.storiesUnread) return document.format->save(document);
  // The working copy as it is read, checked against what the host wrote once all of it
  // has gone by: a file put in its place meanwhile fails the save, which then writes nothing.
  const std::string name = document.workingFile;
  auto in = std::make_shared<std::ifstream>(stateFolder / pathFromText(name), std::ios::binary);
  if (!*in) throw std::runtime_error("cannot read its working copy " + name);
  // Hashed by the same algorithm as the recorded hash, since the two are compared as text. Shared,
  // like the stream, so copies of the function continue one hash.
  auto seen = std::make_shared<Fingerprint>(isLegacyHash(document.workingHash));
  return [in, seen, name, size = document.workingSize,
          hash = document.workingHash](std::string& piece) {
    constexpr std::size_t kPiece = 1u << 20;
    // The caller's string may already hold bytes, so reading and hashing start after them.
    std::size_t at = piece.size();
    piece.resize(at + kPiece);
    in->read(piece.data() + at, static_cast<std::streamsize>(kPiece));
    piece.resize(at + static_cast<std::size_t>(in->gcount()));
    seen->add(std::string_view(piece).substr(at));
    if (in->bad()) throw std::runtime_error("cannot read its working copy " + name);
    // The comparison waits for the end of the file. With 2.5 MiB, two calls return full pieces of
    // 1 MiB, the third reads the rest, checks it and returns true, and a fourth adds nothing and
    // returns false. An empty recorded hash skips the check.
    if (!in->eof()) return true;
    if (!hash.empty() && (seen->size != size || seen->hex() != hash))
      throw std::runtime_error("its working copy " + name +
                               " is not the file this host wrote (another program replaced or "
                               "changed it)");
    return piece.size() > at;
  };
}

}  // namespace host::embedded
