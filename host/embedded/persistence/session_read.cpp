// Reading session.json and the working copies it names back into the host's state.
#include <algorithm>

#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/session.h"
#include "host/embedded/persistence/session_form.h"
#include "host/text.h"

namespace host::embedded {

using namespace session;

namespace {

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

// The stories and the format's payload of a working copy.
void readStories(const std::filesystem::path& folder, const std::shared_ptr<DocumentData>& d,
                 const std::string& working) {
  DocumentData& doc = *d;
  LoadedDocument loaded;
  try {
    loaded =
        doc.format->loadWorkingCopy(folder / pathFromText(working), modelFile(folder, working));
  } catch (const Error& e) {
    if (e.code() != ErrorCode::Format) throw;
    ErrorWhere where = e.where();
    where.file = working;
    throw Error(ErrorCode::Format, std::move(where), "working copy " + working + ": " + e.what());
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
    throw sessionKeyError(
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
    throw sessionKeyError(where + ".format", "names a document format this host does not know: '" +
                                                 formatName + "' (it knows " + formatNames() + ")");
  if (!d.contains("working")) {
    doc->payload = doc->format->emptyPayload();
    return doc;
  }
  std::string working = textAt(d, where, "working", true);
  doc->workingFile = working;
  doc->workingSize = countAt(d, where, "size");
  doc->workingHash = textAt(d, where, "hash");
  if (const json* r = sessionValue(d, where, "readBack", SessionType::Boolean))
    doc->workingReadBack = r->get<bool>();
  std::string why;
  if (!stillOwn(folder, *doc, why))
    // Its document is named with the verb that closes it, below.
    throw Error(ErrorCode::LostWorkingCopy, {.file = working},
                "its working copy " + working + " " + why);
  if (reading == StoryReading::None ||
      (reading == StoryReading::UnlessCopied && doc->format->workingCopyIsTheFile())) {
    doc->storiesUnread = true;
    doc->payload = doc->format->emptyPayload();
    return doc;
  }
  try {
    readStories(folder, doc, working);
  } catch (const std::exception& e) {
    // A working copy that does not read (written by a host that did not read back what
    // it wrote) leaves the document without stories: the verbs that recover it (revert,
    // undo, close --discard) still work, the others say what is wrong (Host::requireReadable).
    doc->unreadable = e.what();
    doc->stories.clear();
    doc->payload = doc->format->emptyPayload();
    return doc;
  }
  try {
    doc->format->loadSession(*doc->payload, d);
  } catch (const Error& e) {
    if (e.code() != ErrorCode::SessionKey) throw;
    throw sessionKeyError(where + "." + e.where().key, keyProblem(e));
  }
  doc->workingEdits = doc->edits();
  return doc;
}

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
    throw sessionKeyError(where, "must be an object ({...}), not " +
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
    throw Error(ErrorCode::Format, file + " is not valid JSON (" + what +
                                       "); it may have been cut off: " + startAfresh(sessionFile));
  }
  try {
    if (!j.is_object())
      throw sessionKeyError("the file", "must hold an object ({...}), not " +
                                            std::string(j.is_array() ? "an array" : j.dump()));
    // A session from a later host may hold what this one would drop on write-back.
    if (j.value("version", json(1)) != json(1))
      throw Error(
          ErrorCode::Format,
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
          } catch (const Error& e) {
            if (e.code() != ErrorCode::SessionKey) throw;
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
      } catch (const Error& e) {
        if (e.code() != ErrorCode::LostWorkingCopy) throw;
        throw Error(ErrorCode::LostWorkingCopy, e.where(),
                    "document " + std::to_string(index) + " (\"" + d.value("name", std::string()) +
                        "\"): " + e.what() + "; swapwright-host close --discard " +
                        std::to_string(index) + " closes it without the changes it had");
      }
    }
    if (drop >= index)
      throw Error(ErrorCode::State, "there is no document " + std::to_string(drop + 1));
    const int count = static_cast<int>(state.documents.size());
    state.active = drop >= 0 ? std::min(activeIndex, count - 1)
                   : active  ? activeIndex
                             : (count == 0 ? -1 : 0);
    if (state.active >= count || state.active < -1) state.active = count == 0 ? -1 : 0;
    if (drop < 0) getSelection(j, state);
    getBags(j, state);
  } catch (const json::exception& e) {
    throw Error(ErrorCode::Format, {.file = file},
                file + ": " + e.what() + "; " + startAfresh(sessionFile));
  } catch (const std::runtime_error& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    if (error && error->code() == ErrorCode::SessionKey) {
      const std::string& key = error->where().key;
      throw Error(ErrorCode::SessionKey, {.file = file, .key = key},
                  file + ": " + key + " " + keyProblem(*error) + "; " + recovery(key, sessionFile));
    }
    throw Error(error ? error->code() : ErrorCode::Format, error ? error->where() : ErrorWhere{},
                file + ": " + e.what());
  }
}

void loadWorkingCopy(const std::filesystem::path& folder, const std::shared_ptr<DocumentData>& doc,
                     const std::string& working) {
  json session;
  doc->format->saveSession(*doc->payload, session);
  readStories(folder, doc, working);
  doc->format->loadSession(*doc->payload, session);
  doc->unreadable.clear();
  doc->workingFile = working;
  doc->workingEdits = doc->edits();
  // What the file is now is what this working copy must stay.
  std::string why;
  auto f = fingerprintOf(folder / pathFromText(working), why);
  doc->workingSize = f ? f->size : 0;
  doc->workingHash = f ? f->hex() : std::string();
  doc->workingReadBack = f.has_value();  // its stories were just read from it
}

}  // namespace host::embedded
