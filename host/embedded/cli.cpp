#include "host/embedded/cli.h"

#include <nlohmann/json.hpp>

#include "host/embedded/diff.h"
#include "host/embedded/review.h"
#include "host/embedded/domain/host.h"
#include "host/embedded/persistence/format.h"
#include "host/embedded/persistence/session.h"
#include "host/text.h"

namespace host::embedded {
namespace {

using nlohmann::json;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::size_t parseOffset(const std::string& s, const char* what) {
  bool digits = !s.empty() && s.size() <= 12;
  for (char c : s) digits = digits && c >= '0' && c <= '9';
  if (!digits)
    throw UsageError(std::string(what) +
                     " must be a character offset (a whole number from 0), not '" + s + "'");
  return static_cast<std::size_t>(std::stoull(s));
}

void expectArgs(const std::vector<std::string>& a, std::size_t min, std::size_t max,
                const std::string& form) {
  if (a.size() < min || a.size() > max) throw UsageError("usage: swapwright-host " + form);
}

std::shared_ptr<DocumentData> activeDoc(Host& h) {
  auto d = h.activeDocument();
  if (!d) throw std::runtime_error("no document is open (use: swapwright-host open FILE)");
  return d;
}

std::shared_ptr<StoryData> activeStory(Host& h) {
  auto d = activeDoc(h);
  if (d->stories.empty())
    throw std::runtime_error("the active document \"" + toUtf8(d->name) +
                             "\" has no story (it is a new, empty document)");
  return d->stories.front();
}

std::string quotedText(std::u16string_view s) {
  std::string out = "\"";
  for (char c : toUtf8(s)) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

using Args = std::vector<std::string>;

void statusVerb(Host& h, const Args& a, std::ostream& out) {
  if (a.size() > 1 || (a.size() == 1 && a[0] != "--json"))
    throw UsageError("usage: swapwright-host status [--json]");
  json j = statusJson(h.folder(), h.state());
  if (a.size() == 1) {
    out << j.dump(2) << "\n";
    return;
  }
  out << "state folder: " << pathText(h.folder()) << "\n";
  if (auto d = h.activeDocument())
    out << "active document: " << h.activeIndex() + 1 << " \"" << toUtf8(d->name) << "\""
        << (d->modified ? " (modified)" : "") << "\n";
  else
    out << "active document: none\n";
  const json& s = j["selection"];
  out << "selection: ";
  if (s["kind"] == "text")
    out << s["class"].get<std::string>() << ", characters " << s["start"].get<std::size_t>()
        << " to " << s["end"].get<std::size_t>() << " of document " << s["document"].get<int>()
        << ": " << quotedText(fromUtf8(s["contents"].get<std::string>())) << "\n";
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

void selectVerb(Host& h, const Args& a, std::ostream&) {
  if (a.empty())
    throw UsageError(
        "usage: swapwright-host select none|text START END [CLASS]|insertion OFFSET|frame|item");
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
      throw UsageError(
          "CLASS must be one of InsertionPoint, Character, Word, TextStyleRange, Line, Paragraph, "
          "TextColumn, Text, TextFrame; not '" +
          a[3] + "'");
    if (end < start) throw UsageError("END (" + a[2] + ") comes before START (" + a[1] + ")");
    if (cls == u"InsertionPoint" && start != end)
      throw UsageError(
          "an InsertionPoint is empty: START and END must be equal (or use select insertion "
          "OFFSET)");
  } else if (what == "insertion") {
    expectArgs(a, 2, 2, "select insertion OFFSET");
    start = end = parseOffset(a[1], "OFFSET");
    cls = u"InsertionPoint";
  } else if (what == "frame") {
    expectArgs(a, 1, 1, "select frame");
    auto story = activeStory(h);
    start = 0;
    end = story->text.characterCount();
    cls = u"TextFrame";
  } else {
    throw UsageError("unknown selection '" + what + "': use none, text, insertion, frame or item");
  }
  auto story = activeStory(h);
  std::size_t n = story->text.characterCount();
  if (end > n)
    throw std::runtime_error("offset " + std::to_string(end) +
                             " is past the end of the story, which has " + std::to_string(n) +
                             " characters (offsets 0 to " + std::to_string(n) + ")");
  h.selectText(story, story->text.unitOffset(start), story->text.unitOffset(end), cls);
}

void openVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 1, 1, "open FILE");
  auto d = h.openDocument(pathFromText(a[0]));
  out << "opened \"" << toUtf8(d->name) << "\" as document " << h.documents().size()
      << " (active)\n";
}

void newVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "new");
  auto d = h.newDocument();
  out << "new document \"" << toUtf8(d->name) << "\" is document " << h.documents().size()
      << " (active)\n";
}

void documentsVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "documents");
  for (std::size_t i = 0; i < h.documents().size(); ++i) {
    const auto& d = h.documents()[i];
    out << (static_cast<int>(i) == h.activeIndex() ? "* " : "  ") << i + 1 << "  "
        << toUtf8(d->name);
    if (!d->path.empty()) out << "  " << pathText(d->path);
    if (d->modified) out << "  (modified)";
    out << "\n";
  }
}

void activateVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 1, 1, "activate N");
  std::size_t n = parseOffset(a[0], "N");
  std::size_t open = h.documents().size();
  if (n < 1 || n > open)
    throw std::runtime_error("there is no document " + a[0] + ": " + std::to_string(open) +
                             " document" + (open == 1 ? " is" : "s are") + " open");
  h.activateDocument(n - 1);
}

void showVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "show");
  out << documentBytes(*activeDoc(h));
}

// Whether a stream goes to a terminal, kept with the stream as its formatting state.
int terminalFlag() {
  static const int index = std::ios_base::xalloc();
  return index;
}

void diffVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 1, "diff [--words|--stat]");
  if (a.size() == 1 && a[0] != "--words" && a[0] != "--stat")
    throw UsageError("usage: swapwright-host diff [--words|--stat]");
  auto d = activeDoc(h);
  if (d->path.empty())
    throw std::runtime_error("document \"" + toUtf8(d->name) + "\" has no file to compare with");
  std::string original = readWholeFile(d->path);
  const std::string oldName = pathText(d->path), newName = oldName + " (working copy)";
  if (a.empty()) {
    out << unifiedDiff(original, documentBytes(*d), oldName, newName);
  } else if (a[0] == "--words") {
    wordDiff(original, documentBytes(*d), oldName, newName, out.iword(terminalFlag()) != 0,
             [&out](std::string_view piece) { out << piece; });
  } else {
    out << toUtf8(d->name) << ": " << describe(diffStat(original, documentBytes(*d))) << "\n";
  }
}

void saveVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 0, 0, "save");
  h.saveDocument(*activeDoc(h));
}

void revertVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 0, 0, "revert");
  h.revertDocument(*activeDoc(h));
}

void closeVerb(Host& h, const Args& a, std::ostream&) {
  expectArgs(a, 0, 1, "close [--save|--discard]");
  if (a.size() == 1 && a[0] != "--save" && a[0] != "--discard")
    throw UsageError("usage: swapwright-host close [--save|--discard]");
  auto d = activeDoc(h);
  if (a.empty() && d->modified)
    throw std::runtime_error("document \"" + toUtf8(d->name) +
                             "\" has unsaved changes: use close --save to keep them or close "
                             "--discard to drop them");
  if (a.size() == 1 && a[0] == "--save") h.saveDocument(*d);
  h.closeDocument(static_cast<std::size_t>(h.activeIndex()));
}

void scriptsFolderVerb(Host& h, const Args& a, std::ostream& out) {
  expectArgs(a, 0, 0, "scripts-folder");
  out << pathText(h.scriptsFolder()) << "\n";
}

/// One verb: what --help says of it (a line a form), whether it takes the state
/// folder's lock (and writes the state back when it is done), and what it does.
/// Verbs that only read work while another process holds the folder.
struct Verb {
  const char* name;
  std::vector<std::pair<const char*, const char*>> help;  // form, what it does
  bool locks;
  void (*run)(Host& h, const Args& a, std::ostream& out);
};

// In the order --help lists them.
const std::vector<Verb>& verbs() {
  static const std::vector<Verb> table = {
      {"open",
       {{"open FILE", "open a plain-text file; it becomes the active document"}},
       true,
       openVerb},
      {"new", {{"new", "a new empty document without a story"}}, true, newVerb},
      {"documents",
       {{"documents", "list the open documents (* marks the active one)"}},
       false,
       documentsVerb},
      {"activate", {{"activate N", "make document N the active one"}}, true, activateVerb},
      {"select",
       {{"select none", "select nothing"},
        {"select text START END [CLASS]", "select characters START..END-1 as CLASS (default Text)"},
        {"select insertion OFFSET", "an insertion point before character OFFSET"},
        {"select frame", "the active story's text frame"},
        {"select item", "a non-text page item (a rectangle)"}},
       true,
       selectVerb},
      {"show", {{"show", "print the active document's text"}}, false, showVerb},
      {"diff",
       {{"diff", "unified diff of the working copy against its file"},
        {"diff --words", "word by word inside paragraphs, in colour on a terminal"},
        {"diff --stat", "how many paragraphs and characters changed"}},
       false,
       diffVerb},
      {"save", {{"save", "write the active document to its file"}}, true, saveVerb},
      {"revert", {{"revert", "drop the changes and read the file again"}}, true, revertVerb},
      {"close", {{"close [--save|--discard]", "close the active document"}}, true, closeVerb},
      {"status", {{"status [--json]", "selection, preferences and options"}}, false, statusVerb},
      {"scripts-folder",
       {{"scripts-folder", "print the user scripts folder"}},
       false,
       scriptsFolderVerb},
  };
  return table;
}

std::string usage() {
  std::string u = "usage: swapwright-host VERB [ARGUMENTS]\n";
  for (const Verb& v : verbs())
    for (const auto& [form, what] : v.help) {
      std::string line = std::string("  ") + form;
      line.resize(std::max<std::size_t>(line.size() + 2, 33), ' ');
      u += line + what + "\n";
    }
  return u +
         "Offsets count characters from 0. The state folder is SWAPWRIGHT_HOST_DIR, by default\n"
         "the per-user data folder (swapwright/host).\n";
}

int run(const Args& args, std::ostream& out, const HostConfig& config) {
  if (args.empty()) throw UsageError("no verb given");
  const std::string& name = args[0];
  if (name == "help" || name == "--help" || name == "-h") {
    out << usage();
    return 0;
  }
  const Verb* verb = nullptr;
  for (const Verb& v : verbs())
    if (name == v.name) verb = &v;
  if (!verb) throw UsageError("unknown verb '" + name + "'");
  Args a(args.begin() + 1, args.end());
  HostConfig c = config;
  if (c.stateFolder.empty()) c.stateFolder = stateFolderFromEnvironment();
  if (!verb->locks) {
    auto h = Host::openReadOnly(c.stateFolder);
    verb->run(*h, a, out);
    return 0;
  }
  c.persistent = true;
  auto h = Host::open(c);
  try {
    verb->run(*h, a, out);
  } catch (...) {
    h->discard();  // a verb that fails writes nothing back
    throw;
  }
  h->release();  // writes the state back; throws when it cannot
  return 0;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const HostConfig& config, bool outputIsTerminal) {
  out.iword(terminalFlag()) = outputIsTerminal;
  try {
    return run(args, out, config);
  } catch (const UsageError& e) {
    err << "swapwright-host: " << e.what() << "\n";
    if (args.empty()) err << usage();
    return 2;
  } catch (const std::exception& e) {
    err << "swapwright-host: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace host::embedded
