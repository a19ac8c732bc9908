/*
 * Keeps the embedded host's state and carries out the operations on it: preference and option
 * values, open documents, the selection, and the hold on the state folder. The bags take their
 * shape from one static table, and compileQuery() turns their values into a query. Once a pass has
 * changed a story's text, edited() hands the edits to the document's payload and moves the
 * selection along. Opening, creating, reverting and closing documents keep the active index and
 * the selection in step with the list. A persistent host takes its lock before it reads the state,
 * and release() writes back before the lock goes.
 */
#include <algorithm>

#include "host/embedded/host_model.h"
#include "host/embedded/persistence/format.h"
#include "host/embedded/persistence/session.h"
#include "host/ids.h"
#include "host/text.h"

namespace host::embedded {

// Rows must stand in the order of the BagKind values: HostState's constructor gives bags[i] row i,
// while bag() and compileQuery() index the bags by kind. A row out of place would give one kind
// the members of another. The bags keep pointers into this table, so it has to be static.
const std::array<BagDef, kBagCount>& bagDefs() {
  using T = PropType;
  static const std::vector<PropDef> kFlags5 = {
      {"includeFootnotes", fourcc("FIFN"), T::Boolean, true},
      {"includeHiddenLayers", fourcc("FIHL"), T::Boolean, false},
      {"includeLockedLayersForFind", fourcc("FILL"), T::Boolean, false},
      {"includeLockedStoriesForFind", fourcc("FILS"), T::Boolean, false},
      {"includeMasterPages", fourcc("FIMP"), T::Boolean, false},
  };
  // Built from kFlags5, which must therefore come first: 1 + 5 + 1 makes seven flags, with
  // caseSensitive at index 0, the shared five at 1 to 5 and wholeWord at 6.
  static const std::vector<PropDef> kFlags7 = [] {
    std::vector<PropDef> v{{"caseSensitive", fourcc("FCsS"), T::Boolean, false}};
    v.insert(v.end(), kFlags5.begin(), kFlags5.end());
    v.push_back({"wholeWord", fourcc("FHWd"), T::Boolean, false});
    return v;
  }();
  static const std::array<BagDef, kBagCount> defs = {{
      {BagKind::FindText,
       "FindTextPreference",
       "findTextPreferences",
       "FindTextPreferences",
       fourcc("pFTP"),
       nullptr,
       {{"findWhat", 0, T::Text, false}},
       true},
      {BagKind::ChangeText,
       "ChangeTextPreference",
       "changeTextPreferences",
       "ChangeTextPreferences",
       fourcc("pCxP"),
       nullptr,
       {{"changeTo", 0, T::Text, false}},
       true},
      {BagKind::FindGrep,
       "FindGrepPreference",
       "findGrepPreferences",
       "FindGrepPreferences",
       fourcc("pFGP"),
       nullptr,
       {{"findWhat", 0, T::Text, false}},
       true},
      {BagKind::ChangeGrep,
       "ChangeGrepPreference",
       "changeGrepPreferences",
       "ChangeGrepPreferences",
       fourcc("pCGP"),
       nullptr,
       {{"changeTo", 0, T::Text, false}},
       true},
      {BagKind::FindGlyph,
       "FindGlyphPreference",
       "findGlyphPreferences",
       "FindGlyphPreferences",
       fourcc("pFPP"),
       nullptr,
       {{"glyphID", 0, T::Integer, false}, {"appliedFont", 0, T::Text, false}},
       true},
      {BagKind::ChangeGlyph,
       "ChangeGlyphPreference",
       "changeGlyphPreferences",
       "ChangeGlyphPreferences",
       fourcc("pCPP"),
       nullptr,
       {{"glyphID", 0, T::Integer, false}, {"appliedFont", 0, T::Text, false}},
       true},
      {BagKind::TextOptions, "VoriDizodiTextOption", "voriDizodiTextOptions",
       "VoriDizodiTextOptions", fourcc("pFCT"), &iid::TextOptions, kFlags7, false},
      {BagKind::GrepOptions, "VoriDizodiGrepOption", "voriDizodiGrepOptions",
       "VoriDizodiGrepOptions", fourcc("pFCG"), &iid::GrepOptions, kFlags5, false},
      {BagKind::GlyphOptions, "VoriDizodiGlyphOption", "voriDizodiGlyphOptions",
       "VoriDizodiGlyphOptions", fourcc("pFCp"), &iid::GlyphOptions, kFlags5, false},
  }};
  return defs;
}

// Refills the values in the order of def->props, so that one index, as find() returns it, serves
// both lists. What is put in here also fixes the type that text(), integer() and flag() later take
// out with std::get.
void Bag::reset() {
  values.clear();
  for (const auto& p : def->props) {
    switch (p.type) {
      case PropType::Text:
        values.emplace_back(std::u16string());
        break;
      case PropType::Integer:
        values.emplace_back(std::int64_t{0});
        break;
      case PropType::Boolean:
        values.emplace_back(p.defaultFlag);
        break;
    }
  }
}

// Gives the member's index, or -1. Lengths must agree, the first letter may be the capital of the
// defined one and the rest must match exactly: "findWhat" and "FindWhat" are found, "FINDWHAT" is
// not. Defined names have to begin with a lower-case ASCII letter for this arithmetic to hold.
int Bag::find(std::string_view name) const {
  for (std::size_t i = 0; i < def->props.size(); ++i) {
    std::string_view p = def->props[i].name;
    if (p == name) return static_cast<int>(i);
    // Automation callers write members capitalised ("FindWhat").
    if (!name.empty() && name.size() == p.size() && name[0] == p[0] - 'a' + 'A' &&
        name.substr(1) == p.substr(1))
      return static_cast<int>(i);
  }
  return -1;
}

// Id 0 marks a property that can be reached by name only. Such properties are passed over, so
// looking for id 0 gives -1 and not the first of them.
int Bag::findId(std::uint32_t id) const {
  for (std::size_t i = 0; i < def->props.size(); ++i)
    if (def->props[i].id != 0 && def->props[i].id == id) return static_cast<int>(i);
  return -1;
}

// The name must be one that this bag defines as Text: the -1 of find() is not tested here, and
// std::get throws when the value holds another type. The same goes for integer() and flag() with
// their types.
const std::u16string& Bag::text(std::string_view name) const {
  return std::get<std::u16string>(values[find(name)]);
}
std::int64_t Bag::integer(std::string_view name) const {
  return std::get<std::int64_t>(values[find(name)]);
}
bool Bag::flag(std::string_view name) const { return std::get<bool>(values[find(name)]); }

const std::array<std::u16string_view, 9>& textClasses() {
  static const std::array<std::u16string_view, 9> names = {
      u"InsertionPoint", u"Character",  u"Word", u"TextStyleRange", u"Line",
      u"Paragraph",      u"TextColumn", u"Text", u"TextFrame"};
  return names;
}

bool isTextClass(std::u16string_view name) {
  const auto& n = textClasses();
  return std::find(n.begin(), n.end(), name) != n.end();
}

HostState::HostState() {
  for (int i = 0; i < kBagCount; ++i) {
    bags[i].def = &bagDefs()[i];
    bags[i].reset();
  }
}

int HostState::indexOf(const DocumentData* doc) const {
  for (std::size_t i = 0; i < documents.size(); ++i)
    if (documents[i].get() == doc) return static_cast<int>(i);
  return -1;
}

std::uint64_t DocumentData::edits() const {
  std::uint64_t n = 0;
  for (const auto& s : stories) n += s->text.editCount();
  return n;
}

std::size_t characterOffset(const StoryText& t, std::size_t unit) {
  return unit >= t.units().size() ? t.characterCount() : t.characterAt(unit);
}

std::shared_ptr<DocumentData> Host::activeDocument() const {
  if (active < 0 || active >= static_cast<int>(documents.size())) return nullptr;
  return documents[active];
}

namespace {

// Text inserted exactly at a range's start or end lands inside the range, so a range
// that is itself the target of a change keeps everything the change put into it.
std::size_t mapStart(std::size_t p, const std::vector<Edit>& edits) {
  // Edits must be in ascending order without overlap, as the loop stops at the first one not
  // wholly before p. With p = 10 and the three units from 2 replaced by one, delta is 1 - 3 = -2
  // and the start becomes 8.
  std::ptrdiff_t delta = 0;
  for (const Edit& e : edits) {
    std::size_t oldEnd = e.oldStart + e.oldLength;
    // An insertion exactly at p does not count as before it: with p = 10 and three units inserted
    // at 10, the start stays 10.
    bool before = oldEnd <= p && !(e.oldLength == 0 && e.oldStart == p);
    if (before) {
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
      continue;
    }
    if (e.oldStart < p && p < oldEnd) return e.newStart;
    break;
  }
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta);
}

std::size_t mapEnd(std::size_t p, const std::vector<Edit>& edits) {
  std::ptrdiff_t delta = 0;
  for (const Edit& e : edits) {
    std::size_t oldEnd = e.oldStart + e.oldLength;
    // Here an insertion at p does count as before it, unlike in mapStart(): an end at 10 with
    // three units inserted at 10 becomes 13.
    if (oldEnd <= p) {
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
      continue;
    }
    // The end lay inside replaced text, so it goes behind the whole replacement: four units from 8
    // replaced by five move an end at 10 to 8 + 5 = 13.
    if (e.oldStart < p) return e.newStart + e.newLength;
    break;
  }
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta);
}

}  // namespace

void Host::edited(StoryData& story, const std::vector<Edit>& edits,
                  const std::vector<ParagraphEndChange>& ends) {
  if (edits.empty()) return;
  if (auto doc = story.document.lock()) {
    doc->modified = true;
    // The payload knows a story by its position in the document, so that position is looked up
    // first.
    for (std::size_t i = 0; i < doc->stories.size(); ++i)
      if (doc->stories[i].get() == &story) doc->payload->followEdits(i, edits, ends);
  }
  if (selection.kind == SelectionState::Kind::Text && selection.story.get() == &story) {
    // An insertion point goes through mapStart() alone. Using both mappings would stretch it into
    // a range when text is inserted at its place.
    if (selection.start == selection.end) {
      selection.start = selection.end = mapStart(selection.start, edits);
    } else {
      std::size_t s = mapStart(selection.start, edits);
      std::size_t e = std::max(s, mapEnd(selection.end, edits));
      selection.start = s;
      selection.end = e;
      // The selected text is gone: a selection of 4 to 6 inside a deleted stretch of 3 to 8 maps
      // to 3 at both ends, and what is left is an insertion point.
      if (s == e) selection.cls = u"InsertionPoint";
    }
  }
}

// The find kind stands for the whole operation; the matching change bag, and for text the options,
// are picked here. Change and option kinds reach the default and give nullptr, which runChange()
// treats like an empty search.
std::unique_ptr<CompiledQuery> Host::compileQuery(BagKind findKind) const {
  auto b = [&](BagKind k) -> const Bag& { return bags[static_cast<int>(k)]; };
  switch (findKind) {
    case BagKind::FindText: {
      const Bag& f = b(BagKind::FindText);
      if (f.text("findWhat").empty()) return nullptr;
      const Bag& o = b(BagKind::TextOptions);
      return compileText({f.text("findWhat"), b(BagKind::ChangeText).text("changeTo"),
                          o.flag("caseSensitive"), o.flag("wholeWord")});
    }
    case BagKind::FindGrep: {
      const Bag& f = b(BagKind::FindGrep);
      if (f.text("findWhat").empty()) return nullptr;
      return compileGrep({f.text("findWhat"), b(BagKind::ChangeGrep).text("changeTo")});
    }
    case BagKind::FindGlyph: {
      const Bag& f = b(BagKind::FindGlyph);
      const Bag& c = b(BagKind::ChangeGlyph);
      // Either half is enough to search for: glyph 0 with a font name still compiles, as does a
      // glyph number without a font.
      if (f.integer("glyphID") == 0 && f.text("appliedFont").empty()) return nullptr;
      return compileGlyph({f.text("appliedFont"), static_cast<std::uint32_t>(f.integer("glyphID")),
                           c.text("appliedFont"),
                           static_cast<std::uint32_t>(c.integer("glyphID"))});
    }
    default:
      break;
  }
  return nullptr;
}

namespace {

std::u16string fileName(const std::filesystem::path& p) { return fromUtf8(pathText(p.filename())); }

/// The document in `file` through its format; errors name the file.
LoadedDocument loadDocument(const DocumentFormat& format, const std::filesystem::path& file) {
  try {
    return format.load(file);
  } catch (const FormatError& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

std::shared_ptr<StoryData> makeStory(LoadedStory& s, const std::shared_ptr<DocumentData>& doc) {
  auto story = std::make_shared<StoryData>();
  story->text = StoryText(std::move(s.text));
  story->properties = std::move(s.properties);
  story->document = doc;
  return story;
}

}  // namespace

// The file is read before the host is touched, so a folder, an unreadable file or a format error
// leaves the document list, the active index and the next id as they were.
std::shared_ptr<DocumentData> Host::openDocument(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(file, ec);
  if (ec) abs = file;
  if (std::filesystem::is_directory(abs, ec))
    throw std::runtime_error(abs.string() + " is a folder, not a file");
  const DocumentFormat& format = formatForFile(abs);
  LoadedDocument loaded = loadDocument(format, abs);
  auto doc = std::make_shared<DocumentData>();
  doc->id = nextDocumentId++;
  doc->name = fileName(abs);
  doc->path = abs;
  doc->format = &format;
  doc->payload = std::move(loaded.payload);
  for (LoadedStory& s : loaded.stories) doc->stories.push_back(makeStory(s, doc));
  documents.push_back(doc);
  active = static_cast<int>(documents.size()) - 1;
  selection = {};
  return doc;
}

std::shared_ptr<DocumentData> Host::newDocument() {
  auto doc = std::make_shared<DocumentData>();
  doc->id = nextDocumentId++;
  doc->name = fromUtf8("Untitled-" + std::to_string(doc->id));
  doc->format = &defaultFormat();
  doc->payload = doc->format->emptyPayload();
  documents.push_back(doc);
  active = static_cast<int>(documents.size()) - 1;
  selection = {};
  return doc;
}

void Host::saveDocument(DocumentData& doc) {
  if (doc.path.empty())
    throw std::runtime_error("document \"" + toUtf8(doc.name) +
                             "\" was never saved to a file, so it has nowhere to be saved");
  try {
    AtomicWrite file(writer_ ? *writer_ : platformFileWriter(), ".swapwright-tmp");
    file.add(doc.path, doc.format->save(doc));
    file.commit();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("cannot save ") + doc.path.string() + ": " + e.what());
  }
  // Reached only after commit() has returned; a document whose save failed still counts as
  // modified.
  doc.modified = false;
}

void Host::revertDocument(DocumentData& doc) {
  if (doc.path.empty())
    throw std::runtime_error("document \"" + toUtf8(doc.name) + "\" has no file to revert to");
  // Loaded before anything is replaced, so a failure here leaves the document and the selection as
  // they are.
  LoadedDocument loaded = loadDocument(*doc.format, doc.path);
  bool here = (selection.story && selection.story->document.lock().get() == &doc) ||
              selection.document.lock().get() == &doc;
  if (here) selection = {};
  // Stories that were there keep their objects (a Story reference stays good); a
  // story's text is replaced, which makes the text objects made on it stale.
  std::shared_ptr<DocumentData> self;
  for (auto& d : documents)
    if (d.get() == &doc) self = d;
  // Drops the stories that the file does not have. Five open stories and three in the file leave
  // three to refill; three open and five in the file leave all three, and the loop appends two
  // more.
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
  doc.workingFile.clear();  // the stories are new: the working copy is written again
  doc.modified = false;
}

void Host::closeDocument(std::size_t index) {
  if (index >= documents.size())
    throw std::runtime_error("there is no document " + std::to_string(index + 1));
  auto doc = documents[index];
  bool selectedHere =
      (selection.story && selection.story->document.lock() == doc) ||
      (selection.kind == SelectionState::Kind::Item && selection.document.lock() == doc);
  if (selectedHere) selection = {};
  documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
  // Positions behind the closed document drop by one: with active at 2, closing document 1 makes
  // active 1. When the active document itself is closed, the first one left takes over.
  if (documents.empty())
    active = -1;
  else if (active == static_cast<int>(index))
    active = 0;
  else if (active > static_cast<int>(index))
    --active;
}

void Host::runScript(std::u16string_view source) {
  if (!script_) script_ = std::make_unique<ScriptEngine>(*this);
  script_->run(source);
}

}  // namespace host::embedded

// ---- lifetime ----

namespace host::embedded {

std::shared_ptr<Host> Host::open(const HostConfig& config) {
  std::shared_ptr<Host> h(new Host());
  h->folder = config.stateFolder.empty() ? stateFolderFromEnvironment() : config.stateFolder;
  h->presenter = config.presenter;
  h->writer_ = config.writer;
  h->persistent_ = config.persistent;
  std::error_code ec;
  if (!h->persistent_) {
    if (std::filesystem::exists(h->folder / "session.json", ec)) h->load();
    return h;
  }
  std::filesystem::create_directories(h->folder / "Scripts", ec);
  if (ec)
    throw std::runtime_error("cannot create the host's state folder " + h->folder.string() + ": " +
                             ec.message());
  // Until the lock is held and the state read, nothing of this host may be written back.
  h->released_ = true;
  // This and load() can throw, and the host is then destroyed. With released_ still true, ~Host()
  // skips the write-back, which would otherwise put an empty or half-read state over the stored
  // one.
  h->lock_ = StateFolderLock::take(h->folder);
  h->load();
  h->released_ = false;
  return h;
}

// Unlike a non-persistent open(), this also loads when only settings.json is there. persistent_
// stays false, so ~Host() writes nothing.
std::shared_ptr<Host> Host::openReadOnly(const std::filesystem::path& folder) {
  std::shared_ptr<Host> h(new Host());
  h->folder = folder;
  std::error_code ec;
  if (std::filesystem::exists(folder / "session.json", ec) ||
      std::filesystem::exists(folder / "settings.json", ec))
    h->load();
  return h;
}

void Host::load() {
  limits = readSettings(folder);
  readSession(folder, *this);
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

void Host::writeBack() { writeSession(folder, *this, writer_ ? *writer_ : platformFileWriter()); }

void Host::release() {
  if (released_) return;
  // Set before the write-back, so if that throws, neither another release() nor ~Host() tries a
  // second time.
  released_ = true;
  // Gives up the lock on the way out, after the files are written and also when writeBack()
  // throws.
  struct Unlock {
    Host* h;
    ~Unlock() { h->lock_.release(); }
  } unlockAtEnd{this};
  script_.reset();
  if (persistent_) writeBack();
}

void Host::discard() {
  released_ = true;
  script_.reset();
  lock_.release();
}

}  // namespace host::embedded
