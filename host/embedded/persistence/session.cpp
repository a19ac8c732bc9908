// session.json's form: values, names, the preference sets and the selection as they
// stand in it, and the working copies' names.
#include "host/embedded/persistence/session_form.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <vector>

#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/session.h"
#include "host/text.h"

namespace host::embedded {
namespace session {
namespace {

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
  throw sessionKeyError(
      where + "." + def.name,
      std::string("must be ") + expected[static_cast<int>(def.type)] + ", not " + j.dump());
}

json formattingToJson(const std::u16string& v) { return toUtf8(v); }
json formattingToJson(double v) { return v; }
json formattingToJson(bool v) { return v; }

// The formatting's own message ("owner.pointSize must be a number ...") as a key error.
Error keyError(const formatting::PropertyDef& d, std::string_view where,
               const std::string& message) {
  std::string key = std::string(where) + "." + d.name;
  std::string problem = message.rfind(key + " ", 0) == 0 ? message.substr(key.size() + 1) : message;
  return sessionKeyError(key, problem);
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

}  // namespace

std::optional<Fingerprint> fingerprintOf(const std::filesystem::path& file, std::string& why,
                                         bool legacy) {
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

namespace {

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

}  // namespace

std::string workingName(const DocumentData& d, std::uint64_t generation) {
  return "documents/" + std::to_string(d.id) + "-" + std::to_string(generation) + "-" + runToken() +
         std::string(d.format->extension());
}

std::filesystem::path modelFile(const std::filesystem::path& folder, std::string_view working) {
  return folder / "models" / (pathFromText(std::string(working)).filename().string() + ".model");
}

void removeModelsBut(const std::filesystem::path& folder, const std::vector<std::string>& keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder / "models", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& f = it->path();
    // Only the files the host names so: anything else there is left alone.
    if (f.extension() != ".model" || !isWorkingName(f.stem().string())) continue;
    bool kept = std::any_of(keep.begin(), keep.end(),
                            [&](const std::string& w) { return modelFile(folder, w) == f; });
    std::error_code rec;
    if (!kept) std::filesystem::remove(f, rec);
  }
}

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

}  // namespace session

using namespace session;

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
