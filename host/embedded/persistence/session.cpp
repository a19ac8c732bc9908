#include "host/embedded/persistence/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/history.h"
#include "host/embedded/persistence/platform.h"
#include "host/text.h"

namespace host::embedded {
namespace {

using nlohmann::json;

json valueToJson(const PropValue& v) {
  if (auto* t = std::get_if<std::u16string>(&v)) return toUtf8(*t);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::get<bool>(v);
}

// A value of the right type replaces the default; anything else in a hand-edited
// session file is refused rather than guessed at.
PropValue valueFromJson(const PropDef& def, const json& j, const std::string& where) {
  switch (def.type) {
    case PropType::Text:
      if (j.is_string()) return fromUtf8(j.get<std::string>());
      break;
    case PropType::Integer:
      if (j.is_number_integer()) return j.get<std::int64_t>();
      break;
    case PropType::Boolean:
      if (j.is_boolean()) return j.get<bool>();
      break;
  }
  static constexpr const char* expected[] = {"a string", "a whole number", "true or false"};
  throw SessionKeyError(
      where + "." + def.name,
      std::string("must be ") + expected[static_cast<int>(def.type)] + ", not " + j.dump());
}

json formattingToJson(const std::u16string& v) { return toUtf8(v); }
json formattingToJson(double v) { return v; }
json formattingToJson(bool v) { return v; }

// The formatting's own message ("owner.pointSize must be a number ...") as a key error.
SessionKeyError keyError(const formatting::PropertyDef& d, std::string_view where,
                         const std::string& message) {
  std::string key = std::string(where) + "." + d.name;
  std::string problem = message.rfind(key + " ", 0) == 0 ? message.substr(key.size() + 1) : message;
  return SessionKeyError(key, problem);
}

formatting::Value formattingFromJson(const formatting::PropertyDef& d, const json& j,
                                     std::string_view where) {
  formatting::Value given;
  if (j.is_string())
    given = fromUtf8(j.get<std::string>());
  else if (j.is_number())
    given = j.get<double>();
  else if (j.is_boolean())
    given = j.get<bool>();
  else
    throw keyError(d, where, formatting::typeError(d, where));
  std::string error;
  auto v = formatting::accept(d, given, where, error);
  if (!v) throw keyError(d, where, error);
  return *v;
}

// A working copy that is gone or not the host's: its document is named with the verb
// that closes it.
struct LostWorkingCopy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file's fingerprint; nullopt with `why` set when it cannot be read (missing, not a
// regular file).
std::optional<Fingerprint> fingerprintOf(const std::filesystem::path& file, std::string& why,
                                         bool legacy = false) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    why = "is missing";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    why = "is not a regular file";
    return std::nullopt;
  }
  auto f = fingerprintFile(file, legacy);
  if (!f) why = "cannot be read";
  return f;
}

// Whether the file on disk is still the one the host wrote there.
bool stillOwn(const std::filesystem::path& folder, const HostState::WorkingCopy& w,
              std::string& why) {
  auto f = fingerprintOf(folder / pathFromText(w.name), why, isLegacyHash(w.hash));
  if (!f) return false;
  if (w.hash.empty()) return true;  // a session from before hashes
  if (f->size != w.size || f->hex() != w.hash) {
    why = "is not the file this host wrote (another program replaced or changed it)";
    return false;
  }
  return true;
}
bool stillOwn(const std::filesystem::path& folder, const DocumentData& d, std::string& why) {
  return stillOwn(folder, {d.workingFile, d.workingSize, d.workingHash}, why);
}

// session.json stays valid UTF-8, but a file name need not be: a text whose bytes are
// not UTF-8 is kept for people under `key` (those bytes as U+FFFD) and exactly, as hex
// byte pairs, under key + "Bytes".
void putUnits(json& j, const std::string& key, std::u16string_view units) {
  std::string text = toUtf8(units);
  if (fromUtf8(text) != units) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : toNativeBytes(units)) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    j[key + "Bytes"] = hex;
  }
  j[key] = std::move(text);
}

/// The preference and option sets, as {"preferences": {...}, "options": {...}}.
void putBags(const HostState& state, json& j) {
  json prefs = json::object(), opts = json::object();
  for (const Bag& b : state.bags) {
    json values = json::object();
    for (std::size_t i = 0; i < b.def->props.size(); ++i)
      values[b.def->props[i].name] = valueToJson(b.values[i]);
    // Formatting properties only when set: an unset one is no value at all.
    for (int i = 0; i < formatting::kPropertyCount; ++i)
      if (const auto& v = b.formatting.values[i])
        values[formatting::properties()[i].name] =
            std::visit([](const auto& x) { return formattingToJson(x); }, *v);
    (b.def->isPreference ? prefs : opts)[b.def->scriptName] = values;
  }
  j["preferences"] = prefs;
  j["options"] = opts;
}

void getBags(const json& j, HostState& state) {
  const json empty = json::object();
  const json* prefs = sessionValue(j, "", "preferences", SessionType::Object);
  const json* opts = sessionValue(j, "", "options", SessionType::Object);
  for (Bag& b : state.bags) {
    const char* groupName = b.def->isPreference ? "preferences" : "options";
    const json* group = b.def->isPreference ? prefs : opts;
    const json* values =
        sessionValue(group ? *group : empty, groupName, b.def->scriptName, SessionType::Object);
    if (!values) continue;
    const std::string where = std::string(groupName) + "." + std::string(b.def->scriptName);
    for (std::size_t i = 0; i < b.def->props.size(); ++i)
      if (values->contains(b.def->props[i].name))
        b.values[i] = valueFromJson(b.def->props[i], (*values)[b.def->props[i].name], where);
    if (b.takesFormatting())
      for (const auto& d : formatting::properties())
        if (values->contains(d.name))
          b.formatting[d.property] = formattingFromJson(d, (*values)[d.name], where);
  }
}

/// The selection in character offsets. For people (status) documents count from 1 and
/// a text selection shows its contents; the session file counts from 0 and drops a
/// selection on a document that is no longer open.
json selectionJson(const HostState& state, bool forPeople) {
  const SelectionState& s = state.selection;
  const int base = forPeople ? 1 : 0;
  if (s.kind == SelectionState::Kind::Text && s.story) {
    int di = state.indexOf(s.story->document.lock().get());
    if (di < 0 && !forPeople) return {{"kind", "none"}};
    const StoryText& t = s.story->text;
    int si = 0;
    if (auto doc = s.story->document.lock())
      for (std::size_t i = 0; i < doc->stories.size(); ++i)
        if (doc->stories[i] == s.story) si = static_cast<int>(i);
    json j = {{"kind", "text"},
              {"class", toUtf8(s.cls)},
              {"document", di + base},
              {"story", si + base},
              {"start", characterOffset(t, s.start)},
              {"end", characterOffset(t, s.end)}};
    if (forPeople) j["contents"] = toUtf8(t.units().substr(s.start, s.end - s.start));
    return j;
  }
  if (s.kind == SelectionState::Kind::Item) {
    int di = state.indexOf(s.document.lock().get());
    if (di >= 0 || forPeople) {
      json j = {{"kind", "item"}, {"document", di + base}};
      if (forPeople) j["class"] = "Rectangle";
      return j;
    }
  }
  return {{"kind", "none"}};
}

// The document a text selection is in, whose stories the selection needs; -1 for none.
int textSelectionIn(const json& session) {
  auto s = session.find("selection");
  if (s == session.end() || !s->is_object() || s->value("kind", json()) != "text") return -1;
  auto d = s->find("document");
  return d != s->end() && d->is_number_integer() ? d->get<int>() : -1;
}

void getSelection(const json& j, HostState& state) {
  if (const json* sel = sessionValue(j, "", "selection", SessionType::Object))
    applySessionSelection(*sel, state);
}

}  // namespace

void applySessionSelection(const json& sel, HostState& state) {
  state.selection = {};
  auto text = [&](const char* key, const char* otherwise) {
    const json* v = sessionValue(sel, "selection", key, SessionType::String);
    return v ? v->get<std::string>() : std::string(otherwise);
  };
  auto count = [&](const char* key, bool required) {
    const json* v = sessionValue(sel, "selection", key, SessionType::Count, required);
    return v ? v->get<std::size_t>() : std::size_t{0};
  };
  std::string kind = text("kind", "none");
  const json* document = sessionValue(sel, "selection", "document", SessionType::Integer);
  std::int64_t di = document ? document->get<std::int64_t>() : -1;
  if (kind == "none" || di < 0 || di >= static_cast<std::int64_t>(state.documents.size())) return;
  auto doc = state.documents[static_cast<std::size_t>(di)];
  std::size_t si = count("story", false);
  if (kind == "text" && si < doc->stories.size()) {
    auto& story = doc->stories[si];
    std::size_t n = story->text.characterCount();
    std::size_t s = count("start", true), e = count("end", true);
    std::u16string cls = fromUtf8(text("class", "Text"));
    if (s <= e && e <= n && isTextClass(cls)) {
      state.selection.kind = SelectionState::Kind::Text;
      state.selection.story = story;
      state.selection.start = story->text.unitOffset(s);
      state.selection.end = story->text.unitOffset(e);
      state.selection.cls = cls;
    }
  } else if (kind == "item") {
    state.selection.kind = SelectionState::Kind::Item;
    state.selection.document = doc;
  }
}

json sessionSelection(const HostState& state) { return selectionJson(state, false); }

namespace {

// The stories and the format's payload of a working copy.
void readStories(const std::filesystem::path& folder, const std::shared_ptr<DocumentData>& d,
                 const std::string& working) {
  DocumentData& doc = *d;
  LoadedDocument loaded;
  try {
    loaded = doc.format->load(folder / pathFromText(working));
  } catch (const FormatError& e) {
    throw std::runtime_error("working copy " + working + ": " + e.what());
  }
  doc.payload = std::move(loaded.payload);
  doc.stories.clear();
  for (LoadedStory& s : loaded.stories) {
    auto story = std::make_shared<StoryData>();
    story->text = StoryText(std::move(s.text));
    story->properties = std::move(s.properties);
    story->document = d;
    doc.stories.push_back(story);
  }
}

// session.json's keys, each checked for its type as it is read (see sessionValue).
std::string textAt(const json& o, std::string_view where, const char* key, bool required = false,
                   std::string otherwise = {}) {
  const json* v = sessionValue(o, where, key, SessionType::String, required);
  return v ? v->get<std::string>() : otherwise;
}
std::uint64_t countAt(const json& o, std::string_view where, const char* key, bool required = false,
                      std::uint64_t otherwise = 0) {
  const json* v = sessionValue(o, where, key, SessionType::Count, required);
  return v ? v->get<std::uint64_t>() : otherwise;
}

// The text putUnits wrote: its bytes when it has them, else the UTF-8.
std::u16string unitsAt(const json& o, const std::string& where, const std::string& key,
                       bool required = false) {
  const json* bytes = sessionValue(o, where, key + "Bytes", SessionType::String);
  if (!bytes) return fromUtf8(textAt(o, where, key.c_str(), required));
  const std::string& hex = bytes->get_ref<const std::string&>();
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size() && digit(hex[i]) >= 0 && digit(hex[i + 1]) >= 0;
       i += 2)
    raw += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  if (raw.size() * 2 != hex.size())
    throw SessionKeyError(
        where + "." + key + "Bytes",
        "must be the bytes as pairs of hexadecimal digits (0-9, a-f), not " + bytes->dump());
  return fromNativeBytes(raw);
}

std::string documentPlace(std::size_t i) { return "documents[" + std::to_string(i) + "]"; }

std::shared_ptr<DocumentData> getDocument(const std::filesystem::path& folder, const json& d,
                                          const std::string& where, StoryReading reading) {
  auto doc = std::make_shared<DocumentData>();
  doc->id = countAt(d, where, "id", true);
  doc->name = unitsAt(d, where, "name", true);
  doc->path = pathFromUnits(unitsAt(d, where, "path"));
  if (const json* m = sessionValue(d, where, "modified", SessionType::Boolean))
    doc->modified = m->get<bool>();
  if (const json* f = sessionValue(d, where, "onDisk", SessionType::Object)) {
    doc->onDiskKnown = true;
    doc->onDiskSize = countAt(*f, where + ".onDisk", "size", true);
    doc->onDiskTime = sessionValue(*f, where + ".onDisk", "time", SessionType::Integer, true)
                          ->get<std::int64_t>();
    doc->onDiskHash = textAt(*f, where + ".onDisk", "hash");  // none from a host before hashes
  }
  doc->openedSize = countAt(d, where, "openedSize", false, doc->onDiskSize);
  std::string formatName = textAt(d, where, "format", false, std::string(defaultFormat().name()));
  doc->format = formatNamed(formatName);
  if (!doc->format)
    throw SessionKeyError(where + ".format", "names a document format this host does not know: '" +
                                                 formatName + "' (it knows " + formatNames() + ")");
  if (!d.contains("working")) {
    doc->payload = doc->format->emptyPayload();
    return doc;
  }
  std::string working = textAt(d, where, "working", true);
  doc->workingFile = working;
  doc->workingSize = countAt(d, where, "size");
  doc->workingHash = textAt(d, where, "hash");
  std::string why;
  if (!stillOwn(folder, *doc, why))
    throw LostWorkingCopy("its working copy " + working + " " + why);
  if (reading == StoryReading::None ||
      (reading == StoryReading::UnlessCopied && doc->format->workingCopyIsTheFile())) {
    doc->storiesUnread = true;
    doc->payload = doc->format->emptyPayload();
    return doc;
  }
  readStories(folder, doc, working);
  try {
    doc->format->loadSession(*doc->payload, d);
  } catch (const SessionKeyError& e) {
    throw SessionKeyError(where + "." + e.key, e.problem);
  }
  doc->workingEdits = doc->edits();
  return doc;
}

// Names are never used twice, not even after the state folder was removed and made
// again (when ids and generations start over): each program's names carry a token of
// its own.
const std::string& runToken() {
  static const std::string token = [] {
    std::random_device r;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x%08x", r(), r());
    return std::string(buf);
  }();
  return token;
}

std::string workingName(const DocumentData& d, std::uint64_t generation) {
  return "documents/" + std::to_string(d.id) + "-" + std::to_string(generation) + "-" + runToken() +
         std::string(d.format->extension());
}

// Whether `name` is one of workingName's ("12-3-0123456789abcdef.txt").
bool isWorkingName(std::string_view name) {
  auto digits = [&](std::size_t from) {
    std::size_t i = from;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > from && i < name.size() && name[i] == '-' ? i + 1 : std::string_view::npos;
  };
  std::size_t at = digits(0);
  if (at != std::string_view::npos) at = digits(at);
  if (at == std::string_view::npos || name.size() < at + 17) return false;
  for (std::size_t i = at; i < at + 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(name[i])) return false;
  std::string_view ext = name.substr(at + 16);
  return ext.size() >= 2 && ext[0] == '.' &&
         ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz.") == std::string_view::npos;
}

}  // namespace

void removeLeftTemporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const char* name : {"session.json.tmp", "history.json.tmp"}) {
    const std::filesystem::path p = folder / name;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec)))
      std::filesystem::remove(p, ec);
  }
  for (auto it = std::filesystem::directory_iterator(folder / "documents", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = pathText(it->path().filename());
    constexpr std::string_view kTmp = ".tmp";
    if (name.size() <= kTmp.size() || name.compare(name.size() - kTmp.size(), kTmp.size(), kTmp))
      continue;
    std::error_code kind;
    if (isWorkingName(std::string_view(name).substr(0, name.size() - kTmp.size())) &&
        it->symlink_status(kind).type() == std::filesystem::file_type::regular)
      std::filesystem::remove(it->path(), kind);
  }
}

std::filesystem::path stateFolderFromEnvironment() {
  if (auto dir = platform::environment("SWAPWRIGHT_HOST_DIR"); dir && !dir->empty())
    return pathFromText(*dir);
  return platform::defaultStateFolder();
}

ScriptLimits readSettings(const std::filesystem::path& folder) {
  ScriptLimits limits;
  std::error_code ec;
  std::filesystem::path settingsFile = folder / "settings.json";
  if (!std::filesystem::exists(settingsFile, ec)) return limits;
  json s;
  try {
    s = json::parse(readWholeFile(settingsFile));
  } catch (const json::exception& e) {
    throw std::runtime_error(settingsFile.string() + ": " + e.what());
  }
  // Each limit within a range that keeps the host usable: a limit of 1e10 seconds or
  // 1e30 megabytes is no limit, and one below the range stops every script or query.
  auto number = [&](const char* key, double min, double max, const char* unit) {
    const json& v = s[key];
    if (!v.is_number() || !(v.get<double>() >= min && v.get<double>() <= max)) {
      char range[64];
      std::snprintf(range, sizeof range, "from %g to %g", min, max);
      throw std::runtime_error(settingsFile.string() + ": " + key + " must be a number of " + unit +
                               " " + range + ", not " + v.dump());
    }
    return v.get<double>();
  };
  if (s.contains("scriptTimeLimitSeconds"))
    limits.timeLimitSeconds = number("scriptTimeLimitSeconds", 0.01, 3600, "seconds");
  if (s.contains("queryTimeLimitSeconds"))
    limits.queryTimeLimitSeconds = number("queryTimeLimitSeconds", 0.01, 3600, "seconds");
  if (s.contains("documentGrowthLimit"))
    limits.documentGrowthLimit = number("documentGrowthLimit", 1, 1024, "times");
  if (s.contains("documentSizeLimitMegabytes"))
    limits.documentSizeLimitBytes = static_cast<std::uint64_t>(
        number("documentSizeLimitMegabytes", 1, 65536, "megabytes") * 1024 * 1024);
  if (s.contains("scriptMemoryLimitMegabytes"))
    limits.memoryLimitBytes = static_cast<std::size_t>(
        number("scriptMemoryLimitMegabytes", 16, 4096, "megabytes") * 1024 * 1024);
  return limits;
}

namespace {

std::string startAfresh(const std::filesystem::path& sessionFile) {
  const std::string file = pathText(sessionFile);
  return "mend it, or move " + file + " aside (to " + file +
         ".broken, say) to start with no document open; the working copies in " +
         pathText(sessionFile.parent_path() / "documents") + " stay where they are";
}

// An element of an array that must be an object.
const json& objectAt(const json& array, std::size_t i, const std::string& where) {
  const json& v = array[i];
  if (!v.is_object())
    throw SessionKeyError(where, "must be an object ({...}), not " +
                                     std::string(v.is_array() ? "an array" : v.dump()));
  return v;
}

// How to get past a broken key, by where it is: a document can be closed without it, a
// selection or a setting dropped; anything else means starting with no document open.
// Moving session.json aside loses nothing: the host never removes a working copy it has
// no record of.
std::string recovery(const std::string& key, const std::filesystem::path& sessionFile) {
  const std::string file = pathText(sessionFile);
  if (key.rfind("documents[", 0) == 0) {
    std::size_t n = std::stoul(key.substr(10)) + 1;
    return "swapwright-host close --discard " + std::to_string(n) + " closes document " +
           std::to_string(n) + " without its unsaved changes; or mend that key in " + file;
  }
  if (key.rfind("selection", 0) == 0)
    return "remove \"selection\" from " + file + " to select nothing, or mend that key";
  if (key.rfind("preferences", 0) == 0 || key.rfind("options", 0) == 0)
    return "remove that key from " + file + " to have its default, or mend it";
  return startAfresh(sessionFile);
}

}  // namespace

void readSession(const std::filesystem::path& folder, HostState& state, int drop,
                 StoryReading reading) {
  std::error_code ec;
  std::filesystem::path sessionFile = folder / "session.json";
  if (!std::filesystem::exists(sessionFile, ec)) return;
  const std::string file = pathText(sessionFile);
  json j;
  try {
    j = json::parse(readWholeFile(sessionFile));
  } catch (const json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without its tag.
    std::string what = e.what();
    if (auto tag = what.find("] "); what.rfind("[json.", 0) == 0 && tag != std::string::npos)
      what = what.substr(tag + 2);
    throw std::runtime_error(file + " is not valid JSON (" + what +
                             "); it may have been cut off: " + startAfresh(sessionFile));
  }
  try {
    if (!j.is_object())
      throw SessionKeyError("the file", "must hold an object ({...}), not " +
                                            std::string(j.is_array() ? "an array" : j.dump()));
    // A session from a later host may hold what this one would drop on write-back.
    if (j.value("version", json(1)) != json(1))
      throw std::runtime_error(
          "version " + j.value("version", json()).dump() +
          " is not one this host knows (it reads version 1); use the program that wrote it, or "
          "move the state folder away to start afresh");
    state.nextDocumentId = countAt(j, "", "nextDocumentId", false, 1);
    state.generation = countAt(j, "", "generation");
    if (const json* own = sessionValue(j, "", "ownWorkingCopies", SessionType::Array))
      for (std::size_t i = 0; i < own->size(); ++i) {
        const std::string where = "ownWorkingCopies[" + std::to_string(i) + "]";
        const json& w = objectAt(*own, i, where);
        state.ownWorkingCopies.push_back(
            {textAt(w, where, "name", true), countAt(w, where, "size"), textAt(w, where, "hash")});
      }
    const json* active = sessionValue(j, "", "active", SessionType::Integer);
    int activeIndex = active ? static_cast<int>(active->get<std::int64_t>()) : -1;
    const json& documents = *sessionValue(j, "", "documents", SessionType::Array, true);
    int index = 0;
    for (const json& d : documents) {
      ++index;
      const std::string where = documentPlace(static_cast<std::size_t>(index - 1));
      if (index - 1 != drop) objectAt(documents, static_cast<std::size_t>(index - 1), where);
      // A document closed by number is left out before anything of it is checked, so
      // that close --discard N gets past whatever is broken in it.
      if (index - 1 == drop) {
        // What of it is readable still counts: its working copy stays the host's to
        // remove, its id is not given again.
        auto readable = [&](const char* key, SessionType type) -> const json* {
          try {
            return sessionValue(d, where, key, type);
          } catch (const SessionKeyError&) {
            return nullptr;
          }
        };
        if (d.is_object()) {
          const json *w = readable("working", SessionType::String),
                     *size = readable("size", SessionType::Count),
                     *hash = readable("hash", SessionType::String),
                     *id = readable("id", SessionType::Count);
          if (w)
            state.ownWorkingCopies.push_back({w->get<std::string>(),
                                              size ? size->get<std::uint64_t>() : 0,
                                              hash ? hash->get<std::string>() : std::string()});
          if (id)
            state.nextDocumentId = std::max(state.nextDocumentId, id->get<std::uint64_t>() + 1);
        }
        if (activeIndex >= drop) --activeIndex;
        continue;
      }
      if (d.contains("working"))
        state.ownWorkingCopies.push_back(
            {textAt(d, where, "working"), countAt(d, where, "size"), textAt(d, where, "hash")});
      state.nextDocumentId = std::max(state.nextDocumentId, countAt(d, where, "id", true) + 1);
      try {
        state.documents.push_back(getDocument(
            folder, d, where, index - 1 == textSelectionIn(j) ? StoryReading::All : reading));
      } catch (const LostWorkingCopy& e) {
        throw std::runtime_error("document " + std::to_string(index) + " (\"" +
                                 d.value("name", std::string()) + "\"): " + e.what() +
                                 "; swapwright-host close --discard " + std::to_string(index) +
                                 " closes it without the changes it had");
      }
    }
    if (drop >= index) throw std::runtime_error("there is no document " + std::to_string(drop + 1));
    const int count = static_cast<int>(state.documents.size());
    state.active = drop >= 0 ? std::min(activeIndex, count - 1)
                   : active  ? activeIndex
                             : (count == 0 ? -1 : 0);
    if (state.active >= count || state.active < -1) state.active = count == 0 ? -1 : 0;
    if (drop < 0) getSelection(j, state);
    getBags(j, state);
  } catch (const SessionKeyError& e) {
    throw std::runtime_error(file + ": " + e.key + " " + e.problem + "; " +
                             recovery(e.key, sessionFile));
  } catch (const json::exception& e) {
    throw std::runtime_error(file + ": " + e.what() + "; " + startAfresh(sessionFile));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
}

void writeSession(const std::filesystem::path& folder, HostState& state, FileWriter& writer,
                  History* history, std::size_t historyLimit) {
  // Working copies get a new name every write-back, so the session on disk only ever
  // names complete files, old or new.
  std::uint64_t generation = ++state.generation;
  json j;
  j["version"] = 1;
  j["nextDocumentId"] = state.nextDocumentId;
  j["generation"] = generation;
  j["active"] = state.active;
  std::vector<DocumentData*> rewritten;
  std::set<std::string> keep;                    // the working copies the new session names
  std::map<std::uint64_t, std::string> working;  // each document's, as written now
  std::vector<Fingerprint> written;
  json docs = json::array();
  for (const auto& d : state.documents) {
    json dj;
    dj["id"] = d->id;
    putUnits(dj, "name", d->name);
    if (!d->path.empty()) putUnits(dj, "path", pathUnits(d->path));
    dj["modified"] = d->modified;
    if (d->onDiskKnown) {
      dj["onDisk"] = {{"size", d->onDiskSize}, {"time", d->onDiskTime}};
      if (!d->onDiskHash.empty()) dj["onDisk"]["hash"] = d->onDiskHash;
    }
    dj["format"] = std::string(d->format->name());
    if (d->openedSize) dj["openedSize"] = d->openedSize;
    if (d->keepsWorkingCopy()) {
      // Stories no edit touched since their working copy was read or written are still
      // that file, byte for byte: it stays, and the document is not converted again.
      // A working copy that went missing or is no longer the file the host wrote (the
      // folder was removed, another program put a file there) is written again from
      // memory, under a new name. Stories left unread are their working copy, which stays
      // whatever it is now (the next program to read it checks it).
      std::string why;
      bool same = d->storiesUnread || (!d->workingFile.empty() && d->edits() == d->workingEdits &&
                                       stillOwn(folder, *d, why));
      std::string name = same ? d->workingFile : workingName(*d, generation);
      dj["working"] = name;
      d->format->saveSession(*d->payload, dj);
      keep.insert(name);
      working[d->id] = name;
      if (same) {
        dj["size"] = d->workingSize;
        if (!d->workingHash.empty()) dj["hash"] = d->workingHash;
      } else {
        rewritten.push_back(d.get());
      }
    }
    docs.push_back(dj);
  }
  j["selection"] = selectionJson(state, false);
  putBags(state, j);
  std::vector<HostState::WorkingCopy> stale;

  std::error_code ec;
  std::filesystem::create_directories(folder / "documents", ec);
  try {
    AtomicWrite files(writer, ".tmp");
    written.resize(rewritten.size());
    for (std::size_t i = 0; i < rewritten.size(); ++i) {
      const DocumentData* d = rewritten[i];
      Pieces pieces = d->format->save(*d);
      Fingerprint* f = &written[i];
      files.add(folder / pathFromText(workingName(*d, generation)),
                Pieces([pieces, f](std::string& piece) {
                  std::size_t before = piece.size();
                  bool more = pieces(piece);
                  f->add(std::string_view(piece).substr(before));
                  return more;
                }));
    }
    // The fingerprints are known once the working copies are written, before the session.
    std::size_t next = 0;
    for (std::size_t i = 0; i < state.documents.size(); ++i) {
      const auto& d = state.documents[i];
      if (next < rewritten.size() && rewritten[next] == d.get()) {
        docs[i]["size"] = written[next].size;
        docs[i]["hash"] = written[next].hex();
        ++next;
      }
    }
    j["documents"] = docs;
    if (history) {
      history->finish(state, working, historyLimit);
      files.add(folder / "history.json", historyText(*history));
      for (const std::string& f : history->files()) keep.insert(f);
    }
    // Working copies of ours that neither the new session nor the history names go
    // once it is in place; until they are gone it still lists them as ours. Nothing
    // else in documents/ is ever removed: it may be anyone's.
    for (const HostState::WorkingCopy& w : state.ownWorkingCopies)
      if (!keep.count(w.name) &&
          std::none_of(stale.begin(), stale.end(), [&](const auto& s) { return s.name == w.name; }))
        stale.push_back(w);
    json own = json::array();
    for (const json& d : docs)
      if (d.contains("working"))
        own.push_back({{"name", d["working"]},
                       {"size", d.value("size", std::uint64_t{0})},
                       {"hash", d.value("hash", std::string())}});
    for (const auto& w : stale)
      own.push_back({{"name", w.name}, {"size", w.size}, {"hash", w.hash}});
    if (history)
      for (const std::string& f : history->files())
        if (std::none_of(own.begin(), own.end(), [&](const json& o) { return o["name"] == f; }))
          own.push_back({{"name", f}});
    j["ownWorkingCopies"] = own;
    files.add(folder / "session.json", j.dump(2) + "\n");
    files.commit();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write the host's state to " + folder.string() + ": " +
                             e.what());
  }
  for (std::size_t i = 0; i < rewritten.size(); ++i) {
    DocumentData* d = rewritten[i];
    d->workingFile = workingName(*d, generation);
    d->workingEdits = d->edits();
    d->workingSize = written[i].size;
    d->workingHash = written[i].hex();
  }
  state.ownWorkingCopies.clear();
  for (const auto& d : state.documents)
    if (d->keepsWorkingCopy())
      state.ownWorkingCopies.push_back({d->workingFile, d->workingSize, d->workingHash});
  if (history)
    for (const std::string& f : history->files()) state.ownWorkingCopies.push_back({f, 0, {}});
  for (const auto& w : stale) {
    // Only while it is still the file the host wrote: another's file under that name stays.
    std::string why;
    if (!stillOwn(folder, w, why)) continue;
    std::filesystem::remove(folder / pathFromText(w.name), ec);
    if (ec) state.ownWorkingCopies.push_back(w);
  }
}

void loadWorkingCopy(const std::filesystem::path& folder, const std::shared_ptr<DocumentData>& doc,
                     const std::string& working) {
  json session;
  doc->format->saveSession(*doc->payload, session);
  readStories(folder, doc, working);
  doc->format->loadSession(*doc->payload, session);
  doc->workingFile = working;
  doc->workingEdits = doc->edits();
  // What the file is now is what this working copy must stay.
  std::string why;
  auto f = fingerprintOf(folder / pathFromText(working), why);
  doc->workingSize = f ? f->size : 0;
  doc->workingHash = f ? f->hex() : std::string();
}

json statusJson(const std::filesystem::path& folder, const HostState& state) {
  json j;
  putUnits(j, "stateFolder", pathUnits(folder));
  j["activeDocument"] = state.active + 1;
  json docs = json::array();
  for (std::size_t i = 0; i < state.documents.size(); ++i) {
    const auto& d = state.documents[i];
    json dj = {{"number", i + 1}, {"modified", d->modified}, {"stories", d->stories.size()}};
    putUnits(dj, "name", d->name);
    putUnits(dj, "path", pathUnits(d->path));
    docs.push_back(dj);
  }
  j["documents"] = docs;
  j["selection"] = selectionJson(state, true);
  putBags(state, j);
  return j;
}

}  // namespace host::embedded
