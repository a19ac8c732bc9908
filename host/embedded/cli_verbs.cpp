#include "host/embedded/cli_verbs.h"

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/embedded/cli_frames.h"
#include "host/embedded/cli_history.h"
#include "host/embedded/cli_stories.h"
#include "host/embedded/document_diff.h"
#include "host/embedded/domain/host.h"
#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/session.h"
#include "host/text.h"

namespace host::embedded::cli {

using nlohmann::json;

namespace {

std::size_t parseOffset(const std::string& s, const char* what) {
  bool digits = !s.empty() && s.size() <= 12;
  for (char c : s) digits = digits && c >= '0' && c <= '9';
  if (!digits)
    throw Error(
        ErrorCode::Usage,
        std::string(what) + " must be a character offset (a whole number from 0), not '" + s + "'");
  return static_cast<std::size_t>(std::stoull(s));
}

void expectArgs(const std::vector<std::string>& a, std::size_t min, std::size_t max,
                const std::string& form) {
  if (a.size() < min || a.size() > max)
    throw Error(ErrorCode::Usage, "usage: swapwright-host " + form);
}

std::shared_ptr<DocumentData> activeDoc(Host& h) {
  auto d = h.activeDocument();
  if (!d) throw Error(ErrorCode::State, "no document is open (use: swapwright-host open FILE)");
  return d;
}

std::shared_ptr<StoryData> activeStory(Host& h) {
  auto d = activeDoc(h);
  if (d->stories.empty())
    throw Error(ErrorCode::State, "the active document \"" + terminalText(d->name) +
                                      "\" has no story (it is a new, empty document)");
  return d->stories.front();
}

/// Takes "--story N" out of the arguments: the active document's story N (from 1), or
/// its first story when the arguments name none.
std::shared_ptr<StoryData> storyArgument(Host& h, std::vector<std::string>& a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != "--story") continue;
    if (i + 1 == a.size()) throw Error(ErrorCode::Usage, "--story needs a story number (from 1)");
    std::size_t n = parseOffset(a[i + 1], "--story");
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(i),
            a.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    auto d = activeDoc(h);
    if (n < 1 || n > d->stories.size())
      throw Error(ErrorCode::State, "there is no story " + std::to_string(n) + ": document \"" +
                                        terminalText(d->name) + "\" has " +
                                        std::to_string(d->stories.size()) + " stor" +
                                        (d->stories.size() == 1 ? "y" : "ies"));
    return d->stories[n - 1];
  }
  return activeStory(h);
}

void statusVerb(Host& h, const Args& a, std::ostream& out) {
  if (a.size() > 1 || (a.size() == 1 && a[0] != "--json"))
    throw Error(ErrorCode::Usage, "usage: swapwright-host status [--json]");
  if (auto d = h.activeDocument()) h.requireReadable(*d, "show the status");
  json j = statusJson(h.folder(), h.state());
  if (a.size() == 1) {
    for (std::size_t i = 0; i < h.documents().size() && i < j["documents"].size(); ++i) {
      const DocumentData& d = *h.documents()[i];
      j["documents"][i]["format"] = std::string(d.format->name());
      j["documents"][i]["storyList"] = storiesJson(d);
    }
    out << j.dump(2) << "\n";
    return;
  }
  out << "state folder: " << pathText(h.folder()) << "\n";
  if (auto d = h.activeDocument()) {
    out << "active document: " << h.activeIndex() + 1 << " \"" << terminalText(d->name) << "\""
        << (d->modified ? " (modified)" : "");
    if (d->format != &defaultFormat()) {
      out << ", format " << d->format->name() << "\n";
      for (std::size_t i = 0; i < d->stories.size(); ++i) out << "  " << storyLine(*d, i) << "\n";
    } else {
      out << "\n";
    }
  } else {
    out << "active document: none\n";
  }
  const json& s = j["selection"];
  out << "selection: ";
  if (s["kind"] == "text")
    out << s["class"].get<std::string>() << ", characters " << s["start"].get<std::size_t>()
        << " to " << s["end"].get<std::size_t>()
        << (s["story"].get<int>() > 1 ? " of story " + std::to_string(s["story"].get<int>()) : "")
        << " of document " << s["document"].get<int>() << ": "
        << quotedText(fromUtf8(s["contents"].get<std::string>())) << "\n";
  else if (s["kind"] == "item")
    out << "Rectangle on document " << s["document"].get<int>() << "\n";
  else
    out << "none\n";
  for (const Bag& b : h.state().bags) {
    out << (b.def->isPreference ? "preferences " : "options ") << b.def->scriptName << ":";
    for (std::size_t i = 0; i < b.def->props.size(); ++i) {
      out << " " << b.def->props[i].name << "=";
      const PropValue& v = b.values[i];
      if (auto* t = std::get_if<std::u16string>(&v))
        out << quotedText(*t);
      else if (auto* n = std::get_if<std::int64_t>(&v))
        out << *n;
      else
        out << (std::get<bool>(v) ? "true" : "false");
    }
    out << "\n";
  }
}

/// The story of the active document's N-th text frame (from 1): a table's is its first
/// cell's. A plain-text document has one frame, its story's.
std::shared_ptr<StoryData> storyOfFrame(Host& h, std::size_t n) {
  auto d = activeDoc(h);
  std::optional<std::vector<TextFrame>> shown;
  if (d->payload) shown = d->payload->textFrames();
  std::size_t frames = shown ? shown->size() : (d->stories.empty() ? 0 : 1);
  if (n < 1 || n > frames)
    throw Error(ErrorCode::State, "there is no text frame " + std::to_string(n) + ": document \"" +
                                      terminalText(d->name) + "\" has " + std::to_string(frames));
  if (!shown) return activeStory(h);
  if (std::size_t i = (*shown)[n - 1].story; i < d->stories.size()) return d->stories[i];
  throw Error(ErrorCode::State, "text frame " + std::to_string(n) + " is in no story");
}

/// The frame that `select frame --name NAME ...` means, as `select frame N` numbers it.
std::size_t frameByName(Host& h, const Args& a) {
  FrameQuery q;
  try {
    q = frameQuery(Args(a.begin() + 1, a.end()));
  } catch (const std::invalid_argument& e) {
    throw Error(ErrorCode::Usage, e.what());
  }
  auto d = activeDoc(h);
  std::optional<std::vector<TextFrame>> frames;
  if (d->payload) frames = d->payload->textFrames();
  if (!frames)
    throw Error(ErrorCode::State, "document \"" + terminalText(d->name) +
                                      "\" is plain text: its one frame has no name");
  return findFrame(*frames, q) + 1;
}

void selectVerb(Host& h, const Args& given, std::ostream&) {
  Args a = given;
  std::shared_ptr<StoryData> named;
  if (std::find(a.begin(), a.end(), "--story") != a.end()) named = storyArgument(h, a);
  if (a.empty())
    throw Error(
        ErrorCode::Usage,
        "usage: swapwright-host select none|text START END [CLASS] [--story N]|insertion OFFSET "
        "[--story N]|frame [N]|frame --name NAME [--page P] [--at X,Y]|item");
  const std::string& what = a[0];
  if (what == "none") {
    expectArgs(a, 1, 1, "select none");
    h.selectNothing();
    return;
  }
  if (what == "item") {
    expectArgs(a, 1, 1, "select item");
    h.selectItem(activeDoc(h));
    return;
  }
  std::size_t start = 0, end = 0;
  std::u16string cls;
  if (what == "text") {
    expectArgs(a, 3, 4, "select text START END [CLASS]");
    start = parseOffset(a[1], "START");
    end = parseOffset(a[2], "END");
    cls = a.size() == 4 ? fromUtf8(a[3]) : u"Text";
    if (!isTextClass(cls))
      throw Error(
          ErrorCode::Usage,
          "CLASS must be one of InsertionPoint, Character, Word, TextStyleRange, Line, Paragraph, "
          "TextColumn, Text, TextFrame; not '" +
              a[3] + "'");
    if (end < start)
      throw Error(ErrorCode::Usage, "END (" + a[2] + ") comes before START (" + a[1] + ")");
    if (cls == u"InsertionPoint" && start != end)
      throw Error(
          ErrorCode::Usage,
          "an InsertionPoint is empty: START and END must be equal (or use select insertion "
          "OFFSET)");
  } else if (what == "insertion") {
    expectArgs(a, 2, 2, "select insertion OFFSET");
    start = end = parseOffset(a[1], "OFFSET");
    cls = u"InsertionPoint";
  } else if (what == "frame") {
    // The N-th text frame: its text is its whole story, where Scribus's layout puts it.
    std::size_t n = 1;
    if (a.size() > 1 && a[1].rfind("--", 0) == 0) {
      n = frameByName(h, a);
    } else {
      expectArgs(a, 1, 2, "select frame [N]");
      if (a.size() == 2) n = parseOffset(a[1], "N");
    }
    named = storyOfFrame(h, n);
    start = 0;
    end = named->text.characterCount();
    cls = u"TextFrame";
  } else {
    throw Error(ErrorCode::Usage,
                "unknown selection '" + what + "': use none, text, insertion, frame or item");
  }
  auto story = named ? named : activeStory(h);
  std::size_t n = story->text.characterCount();
  if (end > n)
    throw Error(ErrorCode::State,
                "offset " + std::to_string(end) + " is past the end of the story, which has " +
                    std::to_string(n) + " characters (offsets 0 to " + std::to_string(n) + ")");
  h.selectText(story, story->text.unitOffset(start), story->text.unitOffset(end), cls);
}

void openVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 1, 1, "open FILE");
  const std::size_t before = h.documents().size();
  auto d = h.openDocument(pathFromText(a[0]));
  if (h.documents().size() == before)
    out << "\"" << terminalText(d->name) << "\" is open already as document " << h.activeIndex() + 1
        << "; it is the active one now\n";
  else
    out << "opened \"" << terminalText(d->name) << "\" as document " << h.documents().size()
        << " (active)\n";
}

void newVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "new");
  auto d = h.newDocument();
  out << "new document \"" << terminalText(d->name) << "\" is document " << h.documents().size()
      << " (active)\n";
}

void documentsVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "documents");
  for (std::size_t i = 0; i < h.documents().size(); ++i) {
    const auto& d = h.documents()[i];
    out << (static_cast<int>(i) == h.activeIndex() ? "* " : "  ") << i + 1 << "  "
        << terminalText(d->name);
    if (!d->path.empty()) out << "  " << terminalText(pathUnits(d->path));
    if (d->format != &defaultFormat())  // a plain-text document has its one story
      out << "  " << d->format->name() << ", " << d->stories.size() << " stor"
          << (d->stories.size() == 1 ? "y" : "ies");
    if (d->modified) out << "  (modified)";
    out << "\n";
  }
}

void activateVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 1, 1, "activate N");
  std::size_t n = parseOffset(a[0], "N");
  std::size_t open = h.documents().size();
  if (n < 1 || n > open)
    throw Error(ErrorCode::State, "there is no document " + a[0] + ": " + std::to_string(open) +
                                      " document" + (open == 1 ? " is" : "s are") + " open");
  h.activateDocument(n - 1);
}

void showVerb(Host& h, const Args& given, std::ostream& out) {
  Args a = given;
  if (std::find(a.begin(), a.end(), "--story") != a.end()) {
    auto story = storyArgument(h, a);
    expectArgs(a, 0, 0, "show [--story N]");
    out << toUtf8(story->text.units()) << "\n";
    return;
  }
  expectArgs(a, 0, 0, "show [--story N]");
  h.requireReadable(*activeDoc(h), "show");
  out << documentBytes(*activeDoc(h));
}

void diffVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 1, "diff [--words|--stat]");
  if (a.size() == 1 && a[0] != "--words" && a[0] != "--stat")
    throw Error(ErrorCode::Usage, "usage: swapwright-host diff [--words|--stat]");
  const DiffForm form = a.empty()           ? DiffForm::Lines
                        : a[0] == "--words" ? DiffForm::Words
                                            : DiffForm::Stat;
  auto d = activeDoc(h);
  // A plain-text working copy is compared as bytes: read through its format first, so
  // that one which does not read is said so (the story diff of the others reads it anyway).
  if (d->storiesUnread && d->format == &defaultFormat() && !d->workingFile.empty()) {
    try {
      (void)d->format->load(h.folder() / pathFromText(d->workingFile));
    } catch (const std::exception& e) {
      d->unreadable = "working copy " + d->workingFile + ": " + e.what();
    }
  }
  h.requireReadable(*d, "diff");
  writeDocumentDiff(out, h.folder(), *d, form, out.iword(terminalFlag()) != 0);
}

void saveVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 0, 1, "save [--force]");
  if (a.size() == 1 && a[0] != "--force")
    throw Error(ErrorCode::Usage, "usage: swapwright-host save [--force]");
  h.saveDocument(*activeDoc(h), a.size() == 1);
}

void revertVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 0, 0, "revert");
  h.revertDocument(*activeDoc(h));
}

// close --discard N [--keep-history]: the document was left out as the state was read
// (see run()).
bool closesByNumber(const Args& a) {
  return (a.size() == 2 || (a.size() == 3 && a[2] == "--keep-history")) && a[0] == "--discard" &&
         a[1].rfind("--", 0) != 0;
}

std::size_t closedByNumber(const Args& a) {
  if (!closesByNumber(a)) return 0;
  std::size_t n = parseOffset(a[1], "N");
  if (n == 0) throw Error(ErrorCode::Usage, "N counts documents from 1");
  return n;
}

void closeVerb(Host& h, const Args& a, std::ostream&) {
  if (closesByNumber(a)) return;
  const char* form = "close [--save|--discard] [--keep-history]";
  expectArgs(a, 0, 2, form);
  bool save = false, discard = false, keepHistory = false;
  for (const std::string& o : a) {
    bool& flag = o == "--save" ? save : o == "--discard" ? discard : keepHistory;
    if ((o != "--save" && o != "--discard" && o != "--keep-history") || flag)
      throw Error(ErrorCode::Usage, std::string("usage: swapwright-host ") + form);
    flag = true;
  }
  if (save && discard) throw Error(ErrorCode::Usage, std::string("usage: swapwright-host ") + form);
  auto d = activeDoc(h);
  if (!save && !discard && d->modified)
    throw Error(ErrorCode::State,
                "document \"" + terminalText(d->name) +
                    "\" has unsaved changes: use close --save to keep them or close "
                    "--discard to drop them");
  if (save) h.saveDocument(*d);
  h.closeDocument(static_cast<std::size_t>(h.activeIndex()), keepHistory);
}

void scriptsFolderVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "scripts-folder");
  out << pathText(h.scriptsFolder()) << "\n";
}

void logVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 1, "log [N]");
  const auto& all = h.history().activations;
  std::size_t n = a.empty() ? all.size() : parseOffset(a[0], "N");
  if (all.empty()) {
    out << "no run is recorded yet\n";
    return;
  }
  for (std::size_t i = all.size() - std::min(n, all.size()); i < all.size(); ++i)
    printActivation(all[i], out);
}

void undoVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "undo");
  describeStep("undid", h.undo(), out);
}

void redoVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "redo");
  describeStep("redid", h.redo(), out);
}

// The sample lists: installed beside the program, else those of the source tree the
// program was built from.
std::filesystem::path sampleLists() {
  std::error_code ec;
  for (const char* folder : {SWAPWRIGHT_INSTALLED_SAMPLES, SWAPWRIGHT_SOURCE_SAMPLES}) {
    const std::filesystem::path p = pathFromText(folder);
    if (std::filesystem::is_directory(p, ec)) return p;
  }
  throw Error(ErrorCode::File,
              std::string("the sample lists are not where the program expects them (") +
                  SWAPWRIGHT_INSTALLED_SAMPLES + ")");
}

void listsVerb(Host& h, const Args& a, std::ostream& out) {
  bool create = false, samples = false;
  for (const std::string& x : a) {
    if (x == "--create")
      create = true;
    else if (x == "--samples")
      samples = true;
    else
      throw Error(ErrorCode::Usage, "usage: swapwright-host lists [--create] [--samples]");
  }
  const std::filesystem::path folder = h.scriptsFolder() / "VoriDizodiLists";
  std::error_code ec;
  const bool existed = std::filesystem::is_directory(folder, ec);
  if ((create || samples) && !existed) {
    std::filesystem::create_directories(folder, ec);
    if (ec)
      throw Error(ErrorCode::File,
                  "cannot create the list folder " + pathText(folder) + ": " + ec.message());
  }
  out << pathText(folder)
      << (existed || create || samples ? "" : "  (missing: lists --create makes it)") << "\n";
  if (samples) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(sampleLists()))
      if (entry.is_regular_file()) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const std::filesystem::path& from : names) {
      const std::filesystem::path to = folder / from.filename();
      if (std::filesystem::exists(to, ec)) {
        out << "  kept " << pathText(from.filename()) << " (a list of that name is there)\n";
        continue;
      }
      std::filesystem::copy_file(from, to, ec);
      if (ec)
        throw Error(ErrorCode::File, "cannot copy " + pathText(from) + " to " + pathText(folder) +
                                         ": " + ec.message());
      out << "  added " << pathText(from.filename()) << "\n";
    }
  }
}

}  // namespace

int terminalFlag() {
  static const int index = std::ios_base::xalloc();
  return index;
}

const std::vector<Verb>& verbs() {
  static const std::string openHelp = "open " + openableFiles();
  static const std::vector<Verb> table = {
      {"open", {{"open FILE", openHelp.c_str()}}, true, openVerb},
      {"new", {{"new", "a new empty document without a story"}}, true, newVerb},
      {"documents",
       {{"documents", "list the open documents (* marks the active one)"}},
       false,
       documentsVerb},
      {"activate", {{"activate N", "make document N the active one"}}, true, activateVerb},
      {"select",
       {{"select none", "select nothing"},
        {"select text START END [CLASS] [--story N]",
         "select characters START..END-1 of story N (default 1) as CLASS (default Text)"},
        {"select insertion OFFSET [--story N]", "an insertion point before character OFFSET"},
        {"select frame [N]", "text frame N (default 1): its story is the selected story"},
        {"select frame --name NAME [--page P] [--at X,Y]",
         "the text frame Scribus calls NAME; where the file names none or several so, the one on "
         "page P at X,Y (points, as the file's XPOS and YPOS)"},
        {"select item", "a non-text page item (a rectangle)"}},
       true,
       selectVerb},
      {"show",
       {{"show", "print the active document as saving would write it"},
        {"show --story N", "print the text of its story N"}},
       false,
       showVerb},
      {"diff",
       {{"diff", "unified diff of the working copy against its file"},
        {"diff --words", "word by word inside paragraphs, in colour on a terminal"},
        {"diff --stat", "how many paragraphs and characters changed"}},
       false,
       diffVerb,
       StoryReading::None},
      {"save",
       {{"save [--force]",
         "write the active document to its file (--force: even a read-only one)"}},
       true,
       saveVerb,
       StoryReading::UnlessCopied},
      {"revert", {{"revert", "drop the changes and read the file again"}}, true, revertVerb},
      {"close",
       {{"close [--save|--discard]", "close the active document, and its copies in the history"},
        {"close ... --keep-history", "... keeping its copies in the history until they age out"},
        {"close --discard N [--keep-history]",
         "close document N without saving, even when its working copy is lost"}},
       true,
       closeVerb,
       StoryReading::All,
       closedByNumber},
      {"status",
       {{"status [--json]", "the active document's stories, selection, preferences and options"}},
       false,
       statusVerb},
      {"scripts-folder",
       {{"scripts-folder", "print the user scripts folder"}},
       false,
       scriptsFolderVerb},
      {"lists",
       {{"lists [--create] [--samples]",
         "print the list folder; create it; put the sample lists in it"}},
       false,
       listsVerb},
      {"log",
       {{"log [N]", "the last N runs (all kept), each change call and its count"}},
       false,
       logVerb},
      {"undo",
       {{"undo", "take back the last run that changed a document (text and selection)"}},
       true,
       undoVerb},
      {"redo",
       {{"redo", "bring back the run undone last, until something new changes"}},
       true,
       redoVerb},
  };
  return table;
}

}  // namespace host::embedded::cli
