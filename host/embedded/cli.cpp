#include "host/embedded/cli.h"

#include <nlohmann/json.hpp>

#include "host/embedded/diff.h"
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

const char* kUsage =
    "usage: swapwright-host VERB [ARGUMENTS]\n"
    "  open FILE                      open a plain-text file; it becomes the active document\n"
    "  new                            a new empty document without a story\n"
    "  documents                      list the open documents (* marks the active one)\n"
    "  activate N                     make document N the active one\n"
    "  select none                    select nothing\n"
    "  select text START END [CLASS]  select characters START..END-1 as CLASS (default Text)\n"
    "  select insertion OFFSET        an insertion point before character OFFSET\n"
    "  select frame                   the active story's text frame\n"
    "  select item                    a non-text page item (a rectangle)\n"
    "  show                           print the active document's text\n"
    "  diff                           unified diff of the working copy against its file\n"
    "  save                           write the active document to its file\n"
    "  revert                         drop the changes and read the file again\n"
    "  close [--save|--discard]       close the active document\n"
    "  status [--json]                selection, preferences and options\n"
    "  scripts-folder                 print the user scripts folder\n"
    "Offsets count characters from 0. The state folder is SWAPWRIGHT_HOST_DIR, by default\n"
    "the per-user data folder (swapwright/host).\n";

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

int status(Host& h, bool asJson, std::ostream& out) {
  json j = statusJson(h.folder(), h.state());
  if (asJson) {
    out << j.dump(2) << "\n";
    return 0;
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
  return 0;
}

void selectVerb(Host& h, const std::vector<std::string>& a) {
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

int run(const std::vector<std::string>& args, std::ostream& out, const HostConfig& config) {
  if (args.empty()) throw UsageError("no verb given");
  const std::string& verb = args[0];
  std::vector<std::string> a(args.begin() + 1, args.end());
  if (verb == "help" || verb == "--help" || verb == "-h") {
    out << kUsage;
    return 0;
  }
  std::filesystem::path folder =
      config.stateFolder.empty() ? stateFolderFromEnvironment() : config.stateFolder;

  // Verbs that only read the state do not need the lock.
  if (verb == "documents" || verb == "show" || verb == "diff" || verb == "status" ||
      verb == "scripts-folder") {
    auto h = Host::openReadOnly(folder);
    if (verb == "scripts-folder") {
      expectArgs(a, 0, 0, "scripts-folder");
      out << pathText(h->scriptsFolder()) << "\n";
      return 0;
    }
    if (verb == "status") {
      if (a.size() > 1 || (a.size() == 1 && a[0] != "--json"))
        throw UsageError("usage: swapwright-host status [--json]");
      return status(*h, a.size() == 1, out);
    }
    if (verb == "documents") {
      expectArgs(a, 0, 0, "documents");
      for (std::size_t i = 0; i < h->documents().size(); ++i) {
        const auto& d = h->documents()[i];
        out << (static_cast<int>(i) == h->activeIndex() ? "* " : "  ") << i + 1 << "  "
            << toUtf8(d->name);
        if (!d->path.empty()) out << "  " << pathText(d->path);
        if (d->modified) out << "  (modified)";
        out << "\n";
      }
      return 0;
    }
    if (verb == "show") {
      expectArgs(a, 0, 0, "show");
      auto d = activeDoc(*h);
      out << documentBytes(*d);
      return 0;
    }
    expectArgs(a, 0, 0, "diff");
    auto d = activeDoc(*h);
    if (d->path.empty())
      throw std::runtime_error("document \"" + toUtf8(d->name) + "\" has no file to compare with");
    std::string original = readWholeFile(d->path);
    out << unifiedDiff(original, documentBytes(*d), pathText(d->path),
                       pathText(d->path) + " (working copy)");
    return 0;
  }

  static const char* changing[] = {"open", "new", "activate", "select", "save", "revert", "close"};
  bool known = false;
  for (const char* v : changing) known = known || verb == v;
  if (!known) throw UsageError("unknown verb '" + verb + "'");

  HostConfig c = config;
  c.stateFolder = folder;
  c.persistent = true;
  auto h = Host::open(c);
  try {
    if (verb == "open") {
      expectArgs(a, 1, 1, "open FILE");
      auto d = h->openDocument(std::filesystem::path(std::u8string(a[0].begin(), a[0].end())));
      out << "opened \"" << toUtf8(d->name) << "\" as document " << h->documents().size()
          << " (active)\n";
    } else if (verb == "new") {
      expectArgs(a, 0, 0, "new");
      auto d = h->newDocument();
      out << "new document \"" << toUtf8(d->name) << "\" is document " << h->documents().size()
          << " (active)\n";
    } else if (verb == "activate") {
      expectArgs(a, 1, 1, "activate N");
      std::size_t n = parseOffset(a[0], "N");
      if (n < 1 || n > h->documents().size())
        throw std::runtime_error("there is no document " + a[0] + ": " +
                                 std::to_string(h->documents().size()) + " document" +
                                 (h->documents().size() == 1 ? " is" : "s are") + " open");
      h->activateDocument(n - 1);
    } else if (verb == "select") {
      selectVerb(*h, a);
    } else if (verb == "save") {
      expectArgs(a, 0, 0, "save");
      h->saveDocument(*activeDoc(*h));
    } else if (verb == "revert") {
      expectArgs(a, 0, 0, "revert");
      h->revertDocument(*activeDoc(*h));
    } else if (verb == "close") {
      expectArgs(a, 0, 1, "close [--save|--discard]");
      if (a.size() == 1 && a[0] != "--save" && a[0] != "--discard")
        throw UsageError("usage: swapwright-host close [--save|--discard]");
      auto d = activeDoc(*h);
      if (a.empty() && d->modified)
        throw std::runtime_error("document \"" + toUtf8(d->name) +
                                 "\" has unsaved changes: use close --save to keep them or close "
                                 "--discard to drop them");
      if (a.size() == 1 && a[0] == "--save") h->saveDocument(*d);
      h->closeDocument(static_cast<std::size_t>(h->activeIndex()));
    }
  } catch (...) {
    h->discard();
    throw;
  }
  h->release();  // writes the state back; throws when it cannot
  return 0;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const HostConfig& config) {
  try {
    return run(args, out, config);
  } catch (const UsageError& e) {
    err << "swapwright-host: " << e.what() << "\n";
    if (args.empty()) err << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "swapwright-host: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace host::embedded
