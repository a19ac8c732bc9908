/*
 * Keeps a host's documents, selection and preferences in a state folder between runs. Host::open
 * locks the folder and loads settings.json and session.json; release() or the destructor of a
 * persistent host writes the state back and unlocks, while discard() unlocks without writing. The
 * text of documents lies in separate working copies that session.json names, so they are put in
 * place before it. On top of this, registerBackend offers the host as a class whose factory shares
 * one live application, and the text of a failed write-back is kept behind a mutex for later
 * reading.
 */
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "host/activation.h"
#include "host/embedded/host_model.h"
#include "host/embedded/platform.h"
#include "host/ids.h"
#include "host/text.h"

namespace host::embedded {
namespace {

using nlohmann::json;

// UTF-8 whatever the platform's own path encoding is, since the result goes into JSON; fromU8 is
// the way back.
std::string u8(const std::filesystem::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}
std::filesystem::path fromU8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// The writer used when the configuration brings none. It has no state, so one instance serves
// every host.
class PlatformWriter final : public FileWriter {
 public:
  void writeDurable(const std::filesystem::path& path, std::string_view data) override {
    platform::writeDurable(path, data);
  }
  void replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    platform::replaceFile(from, to);
  }
  void writeDurablePieces(const std::filesystem::path& path,
                          const std::function<bool(std::string&)>& next) override {
    platform::writeDurablePieces(path, next);
  }
};

// Guards lastError(). Both are statics inside functions, made at first use, so they work even when
// called during the start-up of other files.
std::mutex& errorMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference to shared data: hold errorMutex() for as long as it is used.
std::optional<std::string>& lastError() {
  static std::optional<std::string> e;
  return e;
}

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
    // A whole number is required in the file as well: 3 is taken, 3.0 is refused.
    case PropType::Integer:
      if (j.is_number_integer()) return j.get<std::int64_t>();
      break;
    case PropType::Boolean:
      if (j.is_boolean()) return j.get<bool>();
      break;
  }
  throw std::runtime_error(where + "." + def.name + " has a value of the wrong type");
}

// Document 3 in generation 12 gives "documents/3-12.txt", relative to the state folder. The
// generation makes the name new, the id keeps documents of one write-back apart.
std::string workingName(std::uint64_t id, std::uint64_t generation) {
  return "documents/" + std::to_string(id) + "-" + std::to_string(generation) + ".txt";
}

const char* kLockName = "lock";

}  // namespace

FileWriter& platformFileWriter() {
  static PlatformWriter w;
  return w;
}

std::filesystem::path stateFolderFromEnvironment() {
  // A variable that is set but empty counts as not set.
  if (auto dir = platform::environment("SWAPWRIGHT_HOST_DIR"); dir && !dir->empty())
    return fromU8(*dir);
  return platform::defaultStateFolder();
}

// Returns a copy, so the caller needs no lock to read it.
std::optional<std::string> lastWriteBackError() {
  std::lock_guard l(errorMutex());
  return lastError();
}
void clearLastWriteBackError() {
  std::lock_guard l(errorMutex());
  lastError().reset();
}

// ---- session ----

std::shared_ptr<Host> Host::open(const HostConfig& config) {
  // From here on the destructor will run if a step throws, and it writes back unless released_ is
  // set; the handlers below therefore set it before rethrowing.
  std::shared_ptr<Host> h(new Host());
  h->folder = config.stateFolder.empty() ? stateFolderFromEnvironment() : config.stateFolder;
  h->presenter = config.presenter;
  h->writer_ = config.writer;
  h->persistent_ = config.persistent;
  if (h->persistent_) {
    std::error_code ec;
    // This also makes the state folder itself, which must exist before the lock file can be
    // created in it.
    std::filesystem::create_directories(h->folder / "Scripts", ec);
    if (ec)
      throw std::runtime_error("cannot create the host's state folder " + h->folder.string() +
                               ": " + ec.message());
    try {
      h->lock();
    } catch (...) {
      h->released_ = true;  // it never held the folder: nothing of it may be written back
      throw;
    }
    try {
      h->load();
    } catch (...) {
      // A session that was read only in part must not be written over the one on the disk, so the
      // host gives up the folder and counts as released.
      h->unlock();
      h->released_ = true;
      throw;
    }
  } else {
    // A host that is not persistent reads an existing session without taking the lock, and its
    // destructor writes nothing.
    std::error_code ec;
    if (std::filesystem::exists(h->folder / "session.json", ec)) h->load();
  }
  return h;
}

// Takes no lock and creates no folder, and the folder is the one given, with no look at the
// environment. If neither file exists, the host simply starts empty.
std::shared_ptr<Host> Host::openReadOnly(const std::filesystem::path& folder) {
  std::shared_ptr<Host> h(new Host());
  h->folder = folder;
  std::error_code ec;
  if (std::filesystem::exists(folder / "session.json", ec) ||
      std::filesystem::exists(folder / "settings.json", ec))
    h->load();
  h->released_ = false;
  return h;
}

Host::~Host() {
  if (persistent_ && !released_) {
    // An exception leaving a destructor would end the program, so it stops here. A caller that
    // needs to know whether the write-back worked has to call release() itself beforehand.
    try {
      release();
    } catch (...) {
    }
  }
  unlock();
}

// Tries once and does not wait. On failure it throws, naming the holder as far as the file tells.
void Host::lock() {
  std::filesystem::path p = folder / kLockName;
  // The operating system's lock on the file says whether a holder is alive; the pid and
  // name in it only say who, for the message.
  platform::FileLock held = platform::tryLockFile(p);
  if (held.held()) {
    held.write(
        std::to_string(platform::currentProcessId()) + "\n" + platform::currentProcessName() + "\n",
        p);
    lockFile_ = std::move(held);
    locked_ = true;
    return;
  }
  std::string holder;
  try {
    // The file may be unreadable while another process has it locked, or gone by now; the message
    // then says "another process".
    holder = readWholeFile(p);
  } catch (...) {
  }
  std::int64_t pid = 0;
  std::string name;
  // The file holds the pid on one line and the name on the next. Without a line break the whole
  // text is tried as a pid, and text that is no number leaves pid at 0.
  std::size_t nl = holder.find('\n');
  try {
    pid = std::stoll(holder.substr(0, nl));
  } catch (...) {
    pid = 0;
  }
  if (nl != std::string::npos) {
    name = holder.substr(nl + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  }
  // A second host in this same process meets the lock too. It gets its own message, because
  // waiting for the process to end would be waiting for itself.
  if (pid == platform::currentProcessId())
    throw std::runtime_error("the host's state folder " + folder.string() +
                             " is already held by this process (pid " + std::to_string(pid) + ")");
  throw std::runtime_error(
      "the host's state folder " + folder.string() + " is held by " +
      (pid > 0 ? "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")")
               : std::string("another process")) +
      "; wait until it ends");
}

void Host::unlock() {
  // open(), release(), discard() and the destructor may each call this for the same host; only the
  // first call after a successful lock() does anything.
  if (!locked_) return;
  locked_ = false;
  lockFile_.removeAndRelease(folder / kLockName);
}

// Fills a new host from the folder. A missing file is no error and leaves the defaults, but a file
// that cannot be understood throws, with its path in front of the message.
void Host::load() {
  std::error_code ec;
  std::filesystem::path settingsFile = folder / "settings.json";
  if (std::filesystem::exists(settingsFile, ec)) {
    json s;
    try {
      s = json::parse(readWholeFile(settingsFile));
    } catch (const json::exception& e) {
      throw std::runtime_error(settingsFile.string() + ": " + e.what());
    }
    if (s.contains("scriptTimeLimitSeconds")) {
      const json& t = s["scriptTimeLimitSeconds"];
      if (!t.is_number() || t.get<double>() <= 0)
        throw std::runtime_error(settingsFile.string() +
                                 ": scriptTimeLimitSeconds must be a positive number of seconds");
      limits.timeLimitSeconds = t.get<double>();
    }
    // Tests and fuzzing run many scripts that fill their heap; a smaller one is cheaper.
    if (s.contains("scriptMemoryLimitMegabytes")) {
      const json& m = s["scriptMemoryLimitMegabytes"];
      if (!m.is_number() || m.get<double>() < 1)
        throw std::runtime_error(
            settingsFile.string() +
            ": scriptMemoryLimitMegabytes must be a number of megabytes, 1 or more");
      // Fractions are allowed: 1.5 megabytes gives 1572864 bytes.
      limits.memoryLimitBytes = static_cast<std::size_t>(m.get<double>() * 1024 * 1024);
    }
  }
  std::filesystem::path sessionFile = folder / "session.json";
  if (!std::filesystem::exists(sessionFile, ec)) return;
  json j;
  try {
    j = json::parse(readWholeFile(sessionFile));
    nextDocumentId = j.value("nextDocumentId", std::uint64_t{1});
    generation_ = j.value("generation", std::uint64_t{0});
    for (const json& d : j.at("documents")) {
      auto doc = std::make_shared<DocumentData>();
      doc->id = d.at("id").get<std::uint64_t>();
      doc->name = fromUtf8(d.at("name").get<std::string>());
      doc->path = fromU8(d.value("path", std::string()));
      doc->modified = d.value("modified", false);
      // A document without a working copy was saved without a story and comes back without one.
      if (d.contains("working")) {
        std::string working = d.at("working").get<std::string>();
        LoadedText t;
        try {
          t = loadPlainTextFile(folder / fromU8(working));
        } catch (const PlainTextError& e) {
          throw std::runtime_error("working copy " + working + ": " + e.what());
        }
        doc->format = std::move(t.format);
        // The session's byte order mark and default line break take precedence over what was
        // detected in the working copy.
        doc->format.bom = d.value("bom", doc->format.bom);
        if (d.contains("defaultBreak"))
          lineBreakFromName(d["defaultBreak"].get<std::string>(), doc->format.defaultBreak);
        auto story = std::make_shared<StoryData>();
        story->text = StoryText(std::move(t.story));
        // A weak reference, as the document owns the story; a strong one would keep both alive for
        // good.
        story->document = doc;
        doc->workingFile = working;
        // Remembers the edit count the file corresponds to. As long as it does not change,
        // writeBack keeps the file and writes no new one.
        doc->workingEdits = story->text.editCount();
        doc->stories.push_back(story);
      }
      // Protects against a missing or stale counter: with a document 7 in the list, the next id is
      // at least 8.
      nextDocumentId = std::max(nextDocumentId, doc->id + 1);
      documents.push_back(doc);
    }
    active = j.value("active", documents.empty() ? -1 : 0);
    // An index outside the list falls back to the first document, or to -1 when there is none:
    // with two documents, 5 becomes 0.
    if (active >= static_cast<int>(documents.size()) || active < -1)
      active = documents.empty() ? -1 : 0;
    // value() returns a new object, which the const reference keeps alive to the end of the block.
    const json& sel = j.value("selection", json::object());
    std::string kind = sel.value("kind", std::string("none"));
    int di = sel.value("document", -1);
    if (kind != "none" && di >= 0 && di < static_cast<int>(documents.size())) {
      auto doc = documents[di];
      if (kind == "text" && !doc->stories.empty()) {
        auto& story = doc->stories.front();
        std::size_t n = story->text.characterCount();
        std::size_t s = sel.at("start").get<std::size_t>(), e = sel.at("end").get<std::size_t>();
        std::u16string cls = fromUtf8(sel.value("class", std::string("Text")));
        // A range that no longer fits the text, or an unknown class, is dropped and the session
        // opens with no selection.
        if (s <= e && e <= n && isTextClass(cls)) {
          selection.kind = SelectionState::Kind::Text;
          selection.story = story;
          // The file counts in characters while the selection holds unit offsets; writeBack
          // converts the other way with characterAt.
          selection.start = story->text.unitOffset(s);
          selection.end = story->text.unitOffset(e);
          selection.cls = cls;
        }
      } else if (kind == "item") {
        selection.kind = SelectionState::Kind::Item;
        selection.document = doc;
      }
    }
    const json& prefs = j.value("preferences", json::object());
    const json& opts = j.value("options", json::object());
    // Sets and properties the file does not mention keep their defaults, and names the host does
    // not know are ignored.
    for (Bag& b : bags) {
      const json& group = b.def->isPreference ? prefs : opts;
      if (!group.contains(b.def->scriptName)) continue;
      const json& values = group[b.def->scriptName];
      for (std::size_t i = 0; i < b.def->props.size(); ++i)
        if (values.contains(b.def->props[i].name))
          b.values[i] = valueFromJson(b.def->props[i], values[b.def->props[i].name],
                                      std::string(b.def->scriptName));
    }
  } catch (const json::exception& e) {
    // nlohmann's exceptions do not derive from std::runtime_error, so both kinds need a handler to
    // get the file's path in front.
    throw std::runtime_error(sessionFile.string() + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(sessionFile.string() + ": " + e.what());
  }
}

// Builds the whole session in memory, writes temporaries, renames them, and only then deletes old
// working copies. If it throws before the session is renamed, the old session.json and the files
// it names are still there.
void Host::writeBack() {
  // Working copies get a new name every write-back, so the session on disk only ever
  // names complete files, old or new.
  std::uint64_t generation = ++generation_;
  json j;
  j["version"] = 1;
  j["nextDocumentId"] = nextDocumentId;
  j["generation"] = generation;
  j["active"] = active;
  struct File {
    std::string name;  // relative to the folder
    std::string bytes;
    const DocumentData* document;  // when set, its story is written instead of `bytes`
  };
  std::vector<File> files;
  std::vector<std::string> kept;  // working copies left as they are
  json docs = json::array();
  for (const auto& d : documents) {
    json dj;
    dj["id"] = d->id;
    dj["name"] = toUtf8(d->name);
    if (!d->path.empty()) dj["path"] = u8(d->path);
    dj["modified"] = d->modified;
    if (!d->stories.empty()) {
      // A story no edit touched since its working copy was read or written is still
      // that file, byte for byte: it stays, and the document is not converted again.
      bool same =
          !d->workingFile.empty() && d->stories.front()->text.editCount() == d->workingEdits;
      std::string name = same ? d->workingFile : workingName(d->id, generation);
      dj["working"] = name;
      dj["bom"] = d->format.bom;
      dj["defaultBreak"] = lineBreakName(d->format.defaultBreak);
      if (same)
        kept.push_back(name);
      else
        files.push_back({name, {}, d.get()});
    }
    docs.push_back(dj);
  }
  j["documents"] = docs;
  json sel = {{"kind", "none"}};
  // The session refers to documents by position in its list, not by id. A selected document that
  // has been closed gives -1, and the selection is saved as "none".
  auto indexOf = [&](const DocumentData* doc) {
    for (std::size_t i = 0; i < documents.size(); ++i)
      if (documents[i].get() == doc) return static_cast<int>(i);
    return -1;
  };
  if (selection.kind == SelectionState::Kind::Text && selection.story) {
    int di = indexOf(selection.story->document.lock().get());
    if (di >= 0) {
      const StoryText& t = selection.story->text;
      sel = {{"kind", "text"},
             {"document", di},
             {"start", t.characterAt(selection.start)},
             {"end", t.characterAt(selection.end)},
             {"class", toUtf8(selection.cls)}};
    }
  } else if (selection.kind == SelectionState::Kind::Item) {
    int di = indexOf(selection.document.lock().get());
    if (di >= 0) sel = {{"kind", "item"}, {"document", di}};
  }
  j["selection"] = sel;
  json prefs = json::object(), opts = json::object();
  for (const Bag& b : bags) {
    json values = json::object();
    for (std::size_t i = 0; i < b.def->props.size(); ++i)
      values[b.def->props[i].name] = valueToJson(b.values[i]);
    (b.def->isPreference ? prefs : opts)[b.def->scriptName] = values;
  }
  j["preferences"] = prefs;
  j["options"] = opts;
  // Must stay the last entry, because the renaming below goes through the list in order.
  files.push_back({"session.json", j.dump(2) + "\n", nullptr});

  FileWriter& w = writer_ ? *writer_ : platformFileWriter();
  std::error_code ec;
  std::filesystem::create_directories(folder / "documents", ec);
  std::vector<std::filesystem::path> temps;
  auto discardTemps = [&] {
    for (const auto& t : temps) std::filesystem::remove(t, ec);
  };
  try {
    // Every file goes to a temporary first; only when all of them are on the disk are
    // they renamed into place, session.json last, so the session never names a
    // working copy that is not complete.
    for (const File& f : files) {
      std::filesystem::path target = folder / fromU8(f.name);
      std::filesystem::path tmp = target;
      tmp += ".tmp";
      // Noted before the write starts, so that a half-written temporary is removed as well. The
      // index in `temps` matches the index in `files`.
      temps.push_back(tmp);
      if (f.document)
        writeDocument(w, tmp, *f.document);
      else
        w.writeDurable(tmp, f.bytes);
    }
    for (std::size_t i = 0; i < files.size(); ++i)
      w.replace(temps[i], folder / fromU8(files[i].name));
  } catch (const std::exception& e) {
    discardTemps();
    throw std::runtime_error("cannot write the host's state to " + folder.string() + ": " +
                             e.what());
  }
  // Working copies the new session no longer names.
  std::set<std::string> keep(kept.begin(), kept.end());
  for (const auto& f : files) keep.insert(f.name);
  for (const auto& d : documents) {
    if (d->stories.empty()) continue;
    // Reached only after all renames, so after a failure the documents still count as edited and
    // are written next time. An unedited one keeps its old file name; the others get the name used
    // above for this generation.
    std::uint64_t edits = d->stories.front()->text.editCount();
    if (d->workingFile.empty() || edits != d->workingEdits)
      d->workingFile = workingName(d->id, generation);
    d->workingEdits = edits;
  }
  // Removes whatever the new session does not name, including leftovers of an earlier failed
  // attempt. Nothing else may therefore store files in this folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder / "documents", ec)) {
    std::string rel = "documents/" + u8(entry.path().filename());
    if (!keep.count(rel)) std::filesystem::remove(entry.path(), ec);
  }
}

void Host::release() {
  if (released_) return;
  // Set before the work, so that a failed write-back is reported once to this caller and not tried
  // again by the destructor.
  released_ = true;
  // Unlocks after the write-back, also when that throws; another process must not load the folder
  // while files are being replaced.
  struct Unlock {
    Host* h;
    ~Unlock() { h->unlock(); }
  } unlockAtEnd{this};
  script_.reset();
  if (persistent_) writeBack();
}

void Host::discard() {
  // Set first of all, so the destructor will not write back what is being thrown away.
  released_ = true;
  script_.reset();
  unlock();
}

// ---- activation ----

namespace {

std::mutex& liveMutex() {
  static std::mutex m;
  return m;
}
// A weak reference, so that the registry does not keep the application alive. Once its last user
// lets go, the next activation opens a new host.
std::weak_ptr<Dispatch>& liveApplication() {
  static std::weak_ptr<Dispatch> w;
  return w;
}

}  // namespace

// Stores the text for lastWriteBackError() and also posts it as a Failure of the Release
// operation. The inner block frees the mutex before the call into other code.
void recordWriteBackError(const std::string& message) {
  {
    std::lock_guard l(errorMutex());
    lastError() = message;
  }
  // The code that released the application collects it from there and reports it.
  host::postReleaseFailure(Failure(toUtf8(kHostProgId), host::Operation::Release, message));
}

// Callers see one kind of error: a Failure passes through as it is, and other exceptions from
// opening the host are wrapped in one for the Create operation.
host::Object activate(const HostConfig& config) {
  std::shared_ptr<Host> h;
  try {
    h = Host::open(config);
  } catch (const Failure&) {
    throw;
  } catch (const std::exception& e) {
    throw Failure(toUtf8(kHostProgId), Operation::Create, e.what());
  }
  return makeApplication(h);
}

void registerBackend(const HostConfig& config) {
  // The configuration is captured by copy, but the presenter and writer it points to must live as
  // long as the class can be activated.
  registerClass(kHostProgId, [config]() -> host::Object {
    // Held through activate() as well. Otherwise two threads could both find no live application,
    // and the second would fail on the folder's lock.
    std::lock_guard l(liveMutex());
    if (auto live = liveApplication().lock()) return host::Object(live);
    host::Object app = activate(config);
    liveApplication() = app.shared();
    return app;
  });
}

void registerBackend(host::DialogPresenter* presenter) {
  HostConfig config;
  config.presenter = presenter;
  registerBackend(config);
}

}  // namespace host::embedded
