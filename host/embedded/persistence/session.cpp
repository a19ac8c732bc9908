#include "host/embedded/persistence/session.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <map>
#include <set>

#include "host/embedded/persistence/format.h"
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
  throw std::runtime_error(where + "." + def.name + " has a value of the wrong type");
}

json formattingToJson(const std::u16string& v) { return toUtf8(v); }
json formattingToJson(double v) { return v; }
json formattingToJson(bool v) { return v; }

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
    throw std::runtime_error(formatting::typeError(d, where));
  std::string error;
  auto v = formatting::accept(d, given, where, error);
  if (!v) throw std::runtime_error(error);
  return *v;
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
  const json& prefs = j.value("preferences", json::object());
  const json& opts = j.value("options", json::object());
  for (Bag& b : state.bags) {
    const json& group = b.def->isPreference ? prefs : opts;
    if (!group.contains(b.def->scriptName)) continue;
    const json& values = group[b.def->scriptName];
    for (std::size_t i = 0; i < b.def->props.size(); ++i)
      if (values.contains(b.def->props[i].name))
        b.values[i] = valueFromJson(b.def->props[i], values[b.def->props[i].name],
                                    std::string(b.def->scriptName));
    if (b.takesFormatting())
      for (const auto& d : formatting::properties())
        if (values.contains(d.name))
          b.formatting[d.property] = formattingFromJson(d, values[d.name], b.def->scriptName);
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

void getSelection(const json& j, HostState& state) {
  applySessionSelection(j.value("selection", json::object()), state);
}

}  // namespace

void applySessionSelection(const json& sel, HostState& state) {
  state.selection = {};
  std::string kind = sel.value("kind", std::string("none"));
  int di = sel.value("document", -1);
  if (kind == "none" || di < 0 || di >= static_cast<int>(state.documents.size())) return;
  auto doc = state.documents[di];
  std::size_t si = sel.value("story", std::size_t{0});
  if (kind == "text" && si < doc->stories.size()) {
    auto& story = doc->stories[si];
    std::size_t n = story->text.characterCount();
    std::size_t s = sel.at("start").get<std::size_t>(), e = sel.at("end").get<std::size_t>();
    std::u16string cls = fromUtf8(sel.value("class", std::string("Text")));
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

std::shared_ptr<DocumentData> getDocument(const std::filesystem::path& folder, const json& d) {
  auto doc = std::make_shared<DocumentData>();
  doc->id = d.at("id").get<std::uint64_t>();
  doc->name = fromUtf8(d.at("name").get<std::string>());
  doc->path = pathFromText(d.value("path", std::string()));
  doc->modified = d.value("modified", false);
  std::string formatName = d.value("format", std::string(defaultFormat().name()));
  doc->format = formatNamed(formatName);
  if (!doc->format) throw std::runtime_error("document format '" + formatName + "' is unknown");
  if (!d.contains("working")) {
    doc->payload = doc->format->emptyPayload();
    return doc;
  }
  std::string working = d.at("working").get<std::string>();
  readStories(folder, doc, working);
  doc->format->loadSession(*doc->payload, d);
  doc->workingFile = working;
  doc->workingEdits = doc->edits();
  return doc;
}

std::string workingName(const DocumentData& d, std::uint64_t generation) {
  return "documents/" + std::to_string(d.id) + "-" + std::to_string(generation) +
         std::string(d.format->extension());
}

}  // namespace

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
  if (s.contains("scriptMemoryLimitMegabytes"))
    limits.memoryLimitBytes = static_cast<std::size_t>(
        number("scriptMemoryLimitMegabytes", 16, 4096, "megabytes") * 1024 * 1024);
  return limits;
}

void readSession(const std::filesystem::path& folder, HostState& state) {
  std::error_code ec;
  std::filesystem::path sessionFile = folder / "session.json";
  if (!std::filesystem::exists(sessionFile, ec)) return;
  try {
    json j = json::parse(readWholeFile(sessionFile));
    state.nextDocumentId = j.value("nextDocumentId", std::uint64_t{1});
    state.generation = j.value("generation", std::uint64_t{0});
    for (const json& d : j.at("documents")) {
      auto doc = getDocument(folder, d);
      state.nextDocumentId = std::max(state.nextDocumentId, doc->id + 1);
      state.documents.push_back(doc);
    }
    const int count = static_cast<int>(state.documents.size());
    state.active = j.value("active", count == 0 ? -1 : 0);
    if (state.active >= count || state.active < -1) state.active = count == 0 ? -1 : 0;
    getSelection(j, state);
    getBags(j, state);
  } catch (const json::exception& e) {
    throw std::runtime_error(sessionFile.string() + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(sessionFile.string() + ": " + e.what());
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
  json docs = json::array();
  for (const auto& d : state.documents) {
    json dj;
    dj["id"] = d->id;
    dj["name"] = toUtf8(d->name);
    if (!d->path.empty()) dj["path"] = pathText(d->path);
    dj["modified"] = d->modified;
    dj["format"] = std::string(d->format->name());
    if (!d->stories.empty()) {
      // Stories no edit touched since their working copy was read or written are still
      // that file, byte for byte: it stays, and the document is not converted again.
      bool same = !d->workingFile.empty() && d->edits() == d->workingEdits;
      std::string name = same ? d->workingFile : workingName(*d, generation);
      dj["working"] = name;
      d->format->saveSession(*d->payload, dj);
      keep.insert(name);
      working[d->id] = name;
      if (!same) rewritten.push_back(d.get());
    }
    docs.push_back(dj);
  }
  j["documents"] = docs;
  j["selection"] = selectionJson(state, false);
  putBags(state, j);

  std::error_code ec;
  std::filesystem::create_directories(folder / "documents", ec);
  try {
    AtomicWrite files(writer, ".tmp");
    for (const DocumentData* d : rewritten)
      files.add(folder / pathFromText(workingName(*d, generation)), d->format->save(*d));
    if (history) {
      history->finish(state, working, historyLimit);
      files.add(folder / "history.json", historyText(*history));
      for (const std::string& f : history->files()) keep.insert(f);
    }
    files.add(folder / "session.json", j.dump(2) + "\n");
    files.commit();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write the host's state to " + folder.string() + ": " +
                             e.what());
  }
  for (DocumentData* d : rewritten) {
    d->workingFile = workingName(*d, generation);
    d->workingEdits = d->edits();
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder / "documents", ec)) {
    std::string rel = "documents/" + pathText(entry.path().filename());
    if (!keep.count(rel)) std::filesystem::remove(entry.path(), ec);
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
}

json statusJson(const std::filesystem::path& folder, const HostState& state) {
  json j;
  j["stateFolder"] = pathText(folder);
  j["activeDocument"] = state.active + 1;
  json docs = json::array();
  for (std::size_t i = 0; i < state.documents.size(); ++i) {
    const auto& d = state.documents[i];
    docs.push_back({{"number", i + 1},
                    {"name", toUtf8(d->name)},
                    {"path", pathText(d->path)},
                    {"modified", d->modified},
                    {"stories", d->stories.size()}});
  }
  j["documents"] = docs;
  j["selection"] = selectionJson(state, true);
  putBags(state, j);
  return j;
}

}  // namespace host::embedded
