#include "host/embedded/domain/host.h"

#include <algorithm>

#include "host/files.h"
#include "host/text.h"

namespace host::embedded {

std::shared_ptr<DocumentData> Host::activeDocument() const {
  if (state_.active < 0 || state_.active >= static_cast<int>(state_.documents.size()))
    return nullptr;
  return state_.documents[state_.active];
}

namespace {

std::u16string fileName(const std::filesystem::path& p) { return pathUnits(p.filename()); }

// Before anything reads it: a FIFO would wait for a writer forever, a device such as
// /dev/zero never ends.
void refuseUnlessAFile(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_directory(status))
    throw Error(ErrorCode::File,
                file.string() +
                    " is not a regular file (a FIFO, a device or a socket): only files "
                    "can be opened as documents");
}

// The file itself, when `file` is a symbolic link: what a save writes. Empty when the
// link leads nowhere.
std::filesystem::path fileBehind(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(file, ec)) return file;
  std::filesystem::path target = std::filesystem::canonical(file, ec);
  return ec ? std::filesystem::path() : target;
}

// A save cut off while it wrote the file in place may have left it incomplete: neither
// reading it nor writing over it is safe until the user chose which bytes to keep.
void refuseIfCutOff(const HostStore& store, const char* verb, const std::filesystem::path& file) {
  std::filesystem::path target = fileBehind(file);
  if (target.empty()) return;
  if (auto why = store.cutOffSave(target))
    throw Error(ErrorCode::File, std::string("cannot ") + verb + " " + file.string() + ": " + *why);
}

// The file read through its format, checked again just before: the check before a
// caller's own reading of the file (seenOnDisk) does not cover what came after it.
LoadedDocument loadDocument(const DocumentFormats& formats, const DocumentFormat& format,
                            const std::filesystem::path& file) {
  refuseUnlessAFile(file);
  return formats.load(format, file);
}

}  // namespace

bool Host::selectionIsOn(const DocumentData& doc) const {
  const SelectionState& s = state_.selection;
  return (s.story && s.story->document.lock().get() == &doc) || s.document.lock().get() == &doc;
}

namespace {

std::shared_ptr<StoryData> makeStory(LoadedStory& s, const std::shared_ptr<DocumentData>& doc) {
  auto story = std::make_shared<StoryData>();
  story->text = StoryText(std::move(s.text));
  story->properties = std::move(s.properties);
  story->document = doc;
  return story;
}

}  // namespace

namespace {

struct OnDisk {
  bool there = false;
  std::uint64_t size = 0;
  std::int64_t time = 0;
};

OnDisk onDisk(const std::filesystem::path& file) {
  std::error_code ec;
  OnDisk d;
  d.size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  auto t = std::filesystem::last_write_time(file, ec);
  if (ec) return {};
  d.time = static_cast<std::int64_t>(t.time_since_epoch().count());
  d.there = true;
  return d;
}

// The file as the document reads or writes it, recorded before it is read, so that a
// change made meanwhile shows at save. `written` is the fingerprint of the bytes a save
// just wrote, which need no reading.
struct Seen {
  OnDisk file;
  std::optional<FileBytes> bytes;
};
Seen seenOnDisk(const HostStore& store, const std::filesystem::path& file,
                const std::optional<FileBytes>& written = std::nullopt) {
  return {onDisk(file), written ? written : store.bytesOf(file, "")};
}
void record(DocumentData& doc, const Seen& seen) {
  doc.onDiskKnown = seen.file.there && seen.bytes;
  doc.onDiskSize = seen.file.size;
  doc.onDiskTime = seen.file.time;
  doc.onDiskHash = seen.bytes ? seen.bytes->hash : std::string();
}

// What changed in `file` since the document read or wrote it, as "the file ..." goes
// on; nothing when it is as it was, gone, or never read.
std::optional<std::string> changedOnDisk(const HostStore& store, const DocumentData& doc,
                                         const std::filesystem::path& file) {
  OnDisk now = onDisk(file);
  if (!doc.onDiskKnown || !now.there) return std::nullopt;
  if (now.size != doc.onDiskSize) return "changed size";
  bool time = now.time != doc.onDiskTime, bytes = false;
  if (!doc.onDiskHash.empty()) {  // a session from before hashes has none
    std::optional<FileBytes> f = store.bytesOf(file, doc.onDiskHash);
    if (!f) return "can no longer be read";
    bytes = f->hash != doc.onDiskHash;
  }
  if (time && bytes) return "changed its bytes and its modification time";
  if (time) return "changed its modification time (not its bytes)";
  if (bytes) return "changed its bytes (not its size or modification time)";
  return std::nullopt;
}

}  // namespace

std::shared_ptr<DocumentData> Host::openDocument(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(file, ec);
  if (ec) abs = file;
  if (std::filesystem::is_directory(abs, ec))
    throw Error(ErrorCode::File, abs.string() + " is a folder, not a file");
  // A file that is open already is that document: a second copy of it could later be
  // saved over the first one's changes.
  for (std::size_t i = 0; i < state_.documents.size(); ++i) {
    const auto& d = state_.documents[i];
    if (!d->path.empty() && (d->path == abs || std::filesystem::equivalent(d->path, abs, ec))) {
      activateDocument(i);
      return d;
    }
  }
  refuseUnlessAFile(abs);
  refuseIfCutOff(*store_, "open", abs);
  const DocumentFormat& format = formats_->formatFor(abs);
  auto doc = std::make_shared<DocumentData>();
  Seen seen = seenOnDisk(*store_, abs);
  LoadedDocument loaded = loadDocument(*formats_, format, abs);
  doc->id = state_.nextDocumentId++;
  doc->name = fileName(abs);
  doc->path = abs;
  doc->format = &format;
  doc->payload = std::move(loaded.payload);
  for (LoadedStory& s : loaded.stories) doc->stories.push_back(makeStory(s, doc));
  record(*doc, seen);
  doc->openedSize = seen.file.size;
  state_.documents.push_back(doc);
  state_.active = static_cast<int>(state_.documents.size()) - 1;
  state_.selection = {};
  return doc;
}

std::shared_ptr<DocumentData> Host::newDocument() {
  auto doc = std::make_shared<DocumentData>();
  doc->id = state_.nextDocumentId++;
  doc->name = fromUtf8("Untitled-" + std::to_string(doc->id));
  doc->format = &formats_->defaultFormat();
  doc->payload = formats_->emptyPayload(*doc->format);
  state_.documents.push_back(doc);
  state_.active = static_cast<int>(state_.documents.size()) - 1;
  state_.selection = {};
  return doc;
}

void Host::saveDocument(DocumentData& doc, bool force) {
  requireReadable(doc, "save");
  if (doc.path.empty())
    throw Error(ErrorCode::State,
                "document \"" + toUtf8(doc.name) +
                    "\" was never saved to a file, so it has nowhere to be saved");
  // A symbolic link is saved through: its target gets the new bytes and the link stays.
  std::filesystem::path target = fileBehind(doc.path);
  if (target.empty())
    throw Error(ErrorCode::File, "cannot save " + doc.path.string() +
                                     ": it is a symbolic link to a file that is not there");
  // What stands at the path now may no longer be a file: a FIFO or a device put there
  // (or a link to one) is neither read for the changed-on-disk check nor replaced.
  if (auto why = notARegularFile(target))
    throw Error(ErrorCode::File,
                "cannot save " + doc.path.string() + ": " + *why +
                    " now, not the file that was opened; nothing was written, and the "
                    "working copy keeps the changes (put the file back, or close "
                    "--discard to drop them)");
  refuseIfCutOff(*store_, "save", doc.path);
  if (auto changed = force ? std::nullopt : changedOnDisk(*store_, doc, target))
    throw Error(ErrorCode::File, "cannot save " + doc.path.string() + ": the file " + *changed +
                                     " on disk since it was opened or last saved; save --force "
                                     "replaces it with this document, revert reads it again");
  // On a read-only mount nothing can write the file, --force neither: say what will not
  // work rather than offer what fails next.
  if (store_->onReadOnlyFileSystem(target))
    throw Error(
        ErrorCode::File,
        "cannot save " + doc.path.string() +
            ": it is on a file system mounted read-only, so neither save nor save --force can "
            "write it there; the changes stay in the working copy (swapwright-host show prints the "
            "document as saving would write it, to put it elsewhere)");
  if (!force && !store_->isWritable(target))
    throw Error(ErrorCode::File,
                "cannot save " + doc.path.string() +
                    ": the file is read-only; save --force replaces it all the same");
  SavedFile saved;
  try {
    saved = store_->save(doc, target);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::File, std::string("cannot save ") + doc.path.string() + ": " + e.what());
  }
  record(doc, seenOnDisk(*store_, target, saved.bytes));
  doc.modified = false;
  if (saved.warning)
    throw Error(ErrorCode::File, "saved " + doc.path.string() + ", but " + *saved.warning);
}

void Host::requireReadable(const DocumentData& doc, std::string_view verb) const {
  if (doc.unreadable.empty()) return;
  const std::string n = std::to_string(state_.indexOf(&doc) + 1);
  throw Error(
      ErrorCode::State,
      "cannot " + std::string(verb) + ": document " + n + " (\"" + terminalText(doc.name) +
          "\") does not read from its " + doc.unreadable +
          "; swapwright-host revert reads the file again, undo goes back to before the last run, "
          "close --discard " +
          n + " closes it without its changes");
}

void Host::revertDocument(DocumentData& doc) {
  if (doc.path.empty())
    throw Error(ErrorCode::State, "document \"" + toUtf8(doc.name) + "\" has no file to revert to");
  refuseIfCutOff(*store_, "revert", doc.path);
  refuseUnlessAFile(doc.path);  // before anything reads it
  Seen seen = seenOnDisk(*store_, doc.path);
  LoadedDocument loaded = loadDocument(*formats_, *doc.format, doc.path);
  record(doc, seen);
  doc.openedSize = seen.file.size;
  if (selectionIsOn(doc)) state_.selection = {};
  // Stories that were there keep their objects (a Story reference stays good); a
  // story's text is replaced, which makes the text objects made on it stale.
  std::shared_ptr<DocumentData> self;
  if (int i = state_.indexOf(&doc); i >= 0) self = state_.documents[i];
  doc.stories.resize(std::min(doc.stories.size(), loaded.stories.size()));
  for (std::size_t i = 0; i < loaded.stories.size(); ++i) {
    if (i < doc.stories.size()) {
      doc.stories[i]->text.assign(std::move(loaded.stories[i].text));
      doc.stories[i]->properties = std::move(loaded.stories[i].properties);
    } else {
      doc.stories.push_back(makeStory(loaded.stories[i], self));
    }
  }
  doc.payload = std::move(loaded.payload);
  doc.unreadable.clear();
  doc.workingFile.clear();  // the stories are new: the working copy is written again
  doc.modified = false;
}

void Host::closeDocument(std::size_t index, bool keepHistory) {
  if (index >= state_.documents.size())
    throw Error(ErrorCode::State, "there is no document " + std::to_string(index + 1));
  store_->closed(state_.documents[index]->id, keepHistory);
  if (selectionIsOn(*state_.documents[index])) state_.selection = {};
  state_.documents.erase(state_.documents.begin() + static_cast<std::ptrdiff_t>(index));
  if (state_.documents.empty())
    state_.active = -1;
  else if (state_.active == static_cast<int>(index))
    state_.active = 0;
  else if (state_.active > static_cast<int>(index))
    --state_.active;
}

void Host::activateDocument(std::size_t index) {
  if (index >= state_.documents.size())
    throw Error(ErrorCode::State, "there is no document " + std::to_string(index + 1));
  if (state_.active != static_cast<int>(index)) state_.selection = {};
  state_.active = static_cast<int>(index);
}

void Host::selectNothing() { state_.selection = {}; }

void Host::selectText(const std::shared_ptr<StoryData>& story, std::size_t start, std::size_t end,
                      std::u16string cls) {
  SelectionState s;
  s.kind = SelectionState::Kind::Text;
  s.story = story;
  s.start = start;
  s.end = end;
  s.cls = std::move(cls);
  state_.selection = std::move(s);
}

void Host::selectItem(const std::shared_ptr<DocumentData>& doc) {
  SelectionState s;
  s.kind = SelectionState::Kind::Item;
  s.document = doc;
  state_.selection = std::move(s);
}

void Host::runScript(std::u16string_view source) {
  if (!script_) script_ = std::make_unique<ScriptEngine>(*this);
  script_->run(source);
}

Host::~Host() {
  if (persistent_ && !released_) releaseReporting();
}

void Host::releaseReporting() noexcept {
  try {
    release();
  } catch (const std::exception& e) {
    reportWriteBackFailure(e.what());
  } catch (...) {
    reportWriteBackFailure("the host's state could not be written back");
  }
}

void Host::writeBack() {
  // A lock file removed or replaced while this host ran means another program may hold
  // the folder now (or a new folder stands where it was): nothing of ours goes into it.
  if (persistent_ && !store_->lockIntact())
    throw Error(ErrorCode::Held, "the host lost its state folder " + folder_.string() +
                                     " while it ran (its lock file was removed or replaced), so "
                                     "nothing was written back; the changes of this run are lost");
  storeHistory_ = store_->recording();
  store_->writeBack(state_, storeHistory_);
}

void Host::storeHistory() {
  if (!storeHistory_) return;
  storeHistory_ = false;
  try {
    store_->storeHistory(state_);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::File,
                "the host's state is written, but its history's copies could not be "
                "stored in " +
                    folder_.string() + ": " + e.what());
  }
}

void Host::step(const ActivationRecord& a, bool back) {
  const std::string what = back ? "undo" : "redo";
  const std::string run = "run " + std::to_string(a.number) + " (" + a.program + ")";
  // Every document is checked before any changes, so a refusal leaves all as it was.
  std::vector<std::pair<std::shared_ptr<DocumentData>, std::string>> plan;
  for (const DocumentChange& c : a.documents) {
    std::shared_ptr<DocumentData> doc;
    for (const auto& d : state_.documents)
      if (d->id == c.id) doc = d;
    if (!doc)
      throw Error(ErrorCode::State, "cannot " + what + " " + run + ": document \"" +
                                        terminalText(fromUtf8(c.name)) + "\" was closed since");
    if (doc->workingFile != (back ? c.after : c.before) || doc->edits() != doc->workingEdits)
      throw Error(ErrorCode::State,
                  "cannot " + what + " " + run + ": document \"" + terminalText(fromUtf8(c.name)) +
                      "\" was changed since by something the history does not hold "
                      "(revert, open, or a run whose record is gone)");
    plan.emplace_back(doc, back ? c.before : c.after);
  }
  // Each copy whole and as the host wrote it before any document changes.
  for (auto& [doc, working] : plan) {
    try {
      store_->restoreCopy(working);
    } catch (const std::runtime_error& e) {
      throw Error(ErrorCode::File, "cannot " + what + " " + run + ": " + e.what());
    }
  }
  for (auto& [doc, working] : plan) {
    store_->loadWorkingCopy(doc, working);
    // The file may have been saved in between: the document is modified unless the file
    // holds the bytes a save writes, which are those of the working copy just read.
    std::error_code ec;
    std::optional<FileBytes> onDisk;
    if (!doc->path.empty() && std::filesystem::is_regular_file(doc->path, ec))
      onDisk = store_->bytesOf(doc->path, "");
    doc->modified = !onDisk || onDisk->size != doc->workingSize || onDisk->hash != doc->workingHash;
  }
  store_->applySelection(back ? a.selectionBefore : a.selectionAfter, state_);
}

const ActivationRecord& Host::undo() {
  ActivationRecord* a = store_->lastApplied();
  if (!a)
    throw Error(ErrorCode::State, store_->firstUndone() ? "every run the history holds is undone"
                                                        : "there is no run to undo");
  step(*a, true);
  store_->settle();
  a->state = ActivationRecord::State::Undone;
  return *a;
}

const ActivationRecord& Host::redo() {
  ActivationRecord* a = store_->firstUndone();
  if (!a) throw Error(ErrorCode::State, "there is no undone run to redo");
  step(*a, false);
  store_->settle();
  a->state = ActivationRecord::State::Applied;
  return *a;
}

void Host::release() {
  if (released_) return;
  released_ = true;
  struct Unlock {
    Host* h;
    ~Unlock() { h->store_->unlock(); }
  } unlockAtEnd{this};
  script_.reset();
  if (!persistent_) return;
  writeBack();
  // The stories are on the disk now and nothing reads them again: their memory goes
  // before the history's copies are compressed, which needs room of its own.
  state_.selection = {};
  for (const auto& d : state_.documents) {
    d->stories.clear();
    d->stories.shrink_to_fit();
    d->payload = formats_->emptyPayload(*d->format);
  }
  storeHistory();
}

void Host::abandon() noexcept { store_->abandon(); }

void Host::discard() {
  released_ = true;
  script_.reset();
  store_->unlock();
}

}  // namespace host::embedded
