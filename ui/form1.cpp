#include "ui/form1.h"

#include <algorithm>
#include <stdexcept>

#include "engine/list_processing.h"
#include "host/activation.h"
#include "host/platform.h"
#include "host/ids.h"
#include "host/text.h"

namespace ui {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

// Each query kind's find and change preferences, in the order they are emptied.
const std::vector<host::DispId>& preferenceIds() {
  static const std::vector<host::DispId> ids = [] {
    std::vector<const engine::QueryFamily*> families;
    for (const auto& f : engine::queryFamilies()) families.push_back(&f);
    std::sort(families.begin(), families.end(),
              [](auto* a, auto* b) { return a->emptiedAt < b->emptiedAt; });
    std::vector<host::DispId> v;
    for (const auto* f : families) {
      v.push_back(f->findPreferencesId);
      v.push_back(f->changePreferencesId);
    }
    return v;
  }();
  return ids;
}

// One option flag of one kind: the order of the reads at start-up and of the writes back.
struct FlagRow {
  engine::QueryKind kind;
  host::DispId id;
};

const std::vector<FlagRow>& flagRows() {
  static const std::vector<FlagRow> rows = [] {
    std::vector<FlagRow> v;
    for (const auto& f : engine::queryFamilies())
      for (host::DispId flag : f.optionFlags) v.push_back({f.kind, flag});
    return v;
  }();
  return rows;
}

void writeFlag(const OptionObjects& o, const FlagRow& row, const SavedOptionFlags& flags) {
  o.ofKind.at(static_cast<std::size_t>(row.kind))
      .put(row.id, Variant::boolean(flags.get(row.kind, row.id)));
}

void clearPreference(const Object& app, host::DispId pid) { app.put(pid, Variant::nothing()); }

// Shared by start-up and the closing sequence, so both name this step alike in their messages.
constexpr const char* kClearStep = "Emptying the find/change preferences";

const std::u16string kMissingFolderMessage =
    u"Can\u2019t find folder with Find-Change Lists.\r\n"
    u"Please, create folder named \"VoriDizodiLists\"\r\n"
    u"into your InDesign user scripts folder\r\n"
    u"and put your Find-Change Lists here.";
const std::u16string kEmptyFolderMessage =
    u"VoriDizodiLists folder is empty.\r\nPlease put your Find-Change Lists into this folder.";
const std::u16string kNoDocumentsMessage =
    u"No documents are open. Please open a document and try again.";
const std::u16string kNoTextMessage =
    u"The current document contains no text. Please open a document containing text and try again.";
const std::u16string kErrorTitle = u"Error!";

std::string failedStep(const std::string& step, const host::Failure& e) {
  return step + " failed: " + engine::describeFailure(e);
}

// Tries every write of a closing step even when one fails; one entry for the step.
template <class Items, class Write>
void attemptEach(const char* step, const Items& items, Write write,
                 std::vector<std::string>& failures) {
  // Only the first failure is kept in words and the others are counted. If three of six writes
  // fail, the entry is the first one's text followed by "(2 more of its writes failed too)". With
  // no failure nothing is added, which callers rely on to recognise success.
  std::string first;
  int failed = 0;
  for (const auto& item : items) {
    try {
      write(item);
    } catch (const host::Failure& e) {
      if (failed++ == 0) first = failedStep(step, e);
    } catch (const std::exception& e) {
      if (failed++ == 0) first = std::string(step) + " failed: " + e.what();
    }
  }
  if (failed > 1) first += " (" + std::to_string(failed - 1) + " more of its writes failed too)";
  if (failed) failures.push_back(first);
}

}  // namespace

SavedOptionFlags::SavedOptionFlags() : values_(flagRows().size(), false) {}

std::size_t SavedOptionFlags::indexOf(engine::QueryKind kind, host::DispId flag) const {
  const auto& rows = flagRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == kind && rows[i].id.value == flag.value) return i;
  throw std::out_of_range("no such option flag");
}

bool SavedOptionFlags::get(engine::QueryKind kind, host::DispId flag) const {
  return values_[indexOf(kind, flag)];
}

void SavedOptionFlags::set(engine::QueryKind kind, host::DispId flag, bool value) {
  values_[indexOf(kind, flag)] = value;
}

// The comparison is exact, so "word" does not pass for "Word".
bool isTextSelectionType(std::u16string_view typeName) {
  return std::find(TextSelectionTypes.begin(), TextSelectionTypes.end(), typeName) !=
         TextSelectionTypes.end();
}

void clearVoriDizodiPreferences(const host::Object& shInDesign) {
  for (auto pid : preferenceIds()) clearPreference(shInDesign, pid);
}

void clearVoriDizodiPreferences(const host::Object& shInDesign,
                                std::vector<std::string>& failures) {
  if (!shInDesign) {
    failures.push_back(std::string(kClearStep) + " failed: there is no host");
    return;
  }
  attemptEach(
      kClearStep, preferenceIds(), [&](host::DispId pid) { clearPreference(shInDesign, pid); },
      failures);
}

void restoreVoriDizodiOptions(const OptionObjects& options, const SavedOptionFlags& flags,
                              std::vector<std::string>& failures) {
  attemptEach(
      "Restoring the find/change options", flagRows(),
      [&](const FlagRow& row) { writeFlag(options, row, flags); }, failures);
}

// The run's report: what the list works on, each query line's count, the totals; and
// what ran, for the failure box.
class RunReport final : public engine::RunObserver {
 public:
  RunReport(Toolkit& toolkit, std::u16string target) : toolkit_(toolkit), target_(target) {}

  void started(const std::string& fileName) override {
    // The later report lines begin with this name, so `started` has to come before lineRan and
    // finished.
    name_ = host::fromUtf8(fileName);
    started_ = true;
    toolkit_.reportLine(name_ + u": " + target_);
  }
  void lineRan(std::size_t line, std::optional<std::size_t> changes) override {
    // Zero means that no line has run yet, so line numbers have to start at 1.
    if (!first_) first_ = line;
    last_ = line;
    ++lines_;
    // One line without a count marks the whole run as uncounted for good; the sum goes on with the
    // counts that are known.
    if (changes)
      total_ += *changes;
    else
      uncounted_ = true;
    toolkit_.reportLine(name_ + u":" + host::fromUtf8(std::to_string(line)) + u": " +
                        (changes ? host::fromUtf8(engine::changesText(*changes))
                                 : u"the host did not say how many changes"));
  }
  // "Cleanup.txt: 40 changes by 8 query lines"
  void finished() { toolkit_.reportLine(name_ + u": " + changesWord() + u" by " + linesWord()); }
  // Which lines ran and what stays of them, after a failure.
  std::u16string ranText() const {
    if (lines_ == 0) return u"No query line ran; the document was not changed.";
    std::u16string which = linesWord() + u" ran (" +
                           (lines_ == 1 ? u"line " + number(first_)
                                        : u"lines " + number(first_) + u" to " + number(last_)) +
                           u")";
    // Has to come before the test for zero: with a count missing, a sum of 0 does not prove that
    // nothing changed.
    if (uncounted_)
      return which +
             (lines_ == 1 ? u"; its changes stay applied." : u"; their changes stay applied.");
    if (total_ == 0) return which + u" and changed nothing.";
    return which + (lines_ == 1 ? u"; its " : u"; their ") + changesWord() +
           (total_ == 1 ? u" stays applied." : u" stay applied.");
  }
  bool started() const { return started_; }
  // An empty result means unknown or not started, which callers must keep apart from a known 0.
  std::optional<std::size_t> total() const {
    if (!started_ || uncounted_) return std::nullopt;
    return total_;
  }

 private:
  static std::u16string number(std::size_t n) { return host::fromUtf8(std::to_string(n)); }
  std::u16string changesWord() const {
    std::u16string w = host::fromUtf8(engine::changesText(total_));
    // The word "counted" shows that the number covers only the lines whose count is known.
    return uncounted_ ? w + u" counted" : w;
  }
  std::u16string linesWord() const {
    return number(lines_) + (lines_ == 1 ? u" query line" : u" query lines");
  }

  // Held by reference, so the toolkit has to outlive the report.
  Toolkit& toolkit_;
  std::u16string target_, name_;
  bool started_ = false, uncounted_ = false;
  std::size_t first_ = 0, last_ = 0, lines_ = 0, total_ = 0;
};

// What the report calls the target.
std::u16string targetText(const std::u16string& typeName, bool myCheckSelection) {
  // Tested first, because within a selection the type name of the target no longer matters for the
  // wording. Types not named here appear under the host's own name.
  if (myCheckSelection) return u"in the selected text";
  if (typeName == u"Story") return u"in the selected story";
  if (typeName == u"Document") return u"in the document";
  return u"in the " + typeName;
}

// The options and flags are filled once by load and used again when a run closes. `ending` stays
// None until start-up fails or a run finishes.
struct Form1::State {
  Object myInDesign;
  OptionObjects options;
  SavedOptionFlags flags;
  Object myFileSystem;
  Object myListFolder;
  std::u16string myListFolderPath;
  std::u16string myListFilePath;
  Ending ending = Ending::None;
  std::optional<std::size_t> changesMade;
};

Form1::Form1(Toolkit& toolkit) : toolkit_(toolkit), s_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
Form1::~Form1() = default;

// The host object is empty after a failed start-up and after a run, as both reset it.
const host::Object& Form1::myInDesign() const { return s_->myInDesign; }
const SavedOptionFlags& Form1::savedOptionFlags() const { return s_->flags; }
const std::u16string& Form1::myListFolderPath() const { return s_->myListFolderPath; }
const std::u16string& Form1::myListFilePath() const { return s_->myListFilePath; }
Ending Form1::ending() const { return s_->ending; }
std::optional<std::size_t> Form1::changesMade() const { return s_->changesMade; }

void Form1::load() {
  State& s = *s_;
  // What is done before a failure stays done; the step names what failed.
  auto stopStartup = [&](const std::u16string& text) {
    if (s.ending == Ending::None) s.ending = Ending::StartupFailed;
    toolkit_.messageBox(text, Icon::Stop, kErrorTitle);
    s.myInDesign.reset();
    toolkit_.endProgram(1);
  };
  std::string step = "Connecting to the host (InDesign.Application.CS5)";
  try {
    s.myInDesign = host::createObject(host::kHostProgId).as(host::iid::Application);

    for (const auto& family : engine::queryFamilies()) {
      step = "Reading the find/change options of " + host::toUtf8(family.keyword) + " queries";
      Object& options = s.options.ofKind[static_cast<std::size_t>(family.kind)];
      options = s.myInDesign.getObject(family.optionsId).as(*family.optionsIid);
      for (host::DispId flag : family.optionFlags)
        s.flags.set(family.kind, flag, options.getBool(flag));
    }

    step = kClearStep;
    clearVoriDizodiPreferences(s.myInDesign);

    step = "Reading the user scripts folder";
    {
      Object scriptPreferences = s.myInDesign.getObject(id::pScr).as(host::iid::ScriptPreference);
      s.myListFolderPath = scriptPreferences.getText(id::SFdr) + host::platform::pathSeparator() +
                           u"VoriDizodiLists";
    }

    step = "Checking the list folder " + host::toUtf8(s.myListFolderPath);
    if (!s.myFileSystem) s.myFileSystem = host::createObject(host::kFileSystemProgId);
    if (!s.myFileSystem.callBool("FolderExists", {Variant::text(s.myListFolderPath)})) {
      s.ending = Ending::ListFolderMissing;
      stopStartup(kMissingFolderMessage);
      return;
    }
    s.myListFolder = s.myFileSystem.callObject("GetFolder", {Variant::text(s.myListFolderPath)});

    step = "Counting the files of the list folder " + host::toUtf8(s.myListFolderPath);
    if (s.myListFolder.getObject("Files").getInt("Count") == 0) {
      s.ending = Ending::ListFolderEmpty;
      stopStartup(kEmptyFolderMessage);
      return;
    }

    step = "Listing the list folder " + host::toUtf8(s.myListFolderPath);
    toolkit_.pointFileList(s.myListFolderPath);
  } catch (const host::Failure& e) {
    stopStartup(host::fromUtf8(failedStep(step, e)));
  } catch (const std::exception& e) {
    stopStartup(host::fromUtf8(step + " failed: " + e.what()));
  }
}

void Form1::command1Click() {
  State& s = *s_;
  std::vector<std::string> failures;
  std::optional<RunReport> report;
  std::size_t failedLine = 0;  // the list line a failure concerns
  std::string step = "Reading the selected list";
  try {
    auto name = toolkit_.selectedFileName();
    s.myListFilePath = name ? s.myListFolderPath + host::platform::pathSeparator() + *name : u"";
    toolkit_.hideMainWindow();

    // The target and the flag live for this run only.
    bool myCheckSelection = false;
    Object myObject;
    const Object& app = s.myInDesign;

    step = "Checking the open documents";
    if (app.getObject(id::docs).as(host::iid::Documents).getInt(id::cnte) == 0) {
      toolkit_.messageBox(kNoDocumentsMessage, Icon::None, std::u16string(kAppTitle));
    } else {
      step = "Checking the active document for text";
      Object document = app.getObject(id::pacd).as(host::iid::Document);
      if (document.getObject(id::flos).as(host::iid::Stories).getInt(id::cnte) == 0) {
        toolkit_.messageBox(kNoTextMessage, Icon::None, std::u16string(kAppTitle));
      } else {
        step = "Reading the selection";
        if (app.getObject(id::sele).getInt("Count") != 0 &&
            isTextSelectionType(
                app.getObject(id::sele).callObject("Item", {Variant::i32(1)}).typeName())) {
          step = "Asking for the search range";
          DialogResult myResult = myDisplayDialog(app);
          myObject = myResult.myObject;
          myCheckSelection = myResult.myCheckSelection;
        } else {
          step = "Reading the active document";
          myObject = app.getObject(id::pacd).as(host::iid::Document);
        }
        step = "Processing the list";
        const std::u16string targetType = myObject.typeName();
        if (targetType != u"Nothing") {
          report.emplace(toolkit_, targetText(targetType, myCheckSelection));
          engine::myRaduVozaroViZaza(app, myObject, myCheckSelection, s.myListFilePath, &*report);
          if (report->started()) report->finished();
        }
      }
    }
  } catch (const engine::ListError& e) {
    failures.push_back(e.what());
    failedLine = e.line();
  } catch (const engine::RunFailure& e) {
    failures.push_back(e.what());
  } catch (const host::Failure& e) {
    failures.push_back(failedStep(step, e));
  } catch (const std::exception& e) {
    failures.push_back(step + " failed: " + e.what());
  }
  const bool runFailed = !failures.empty();

  // The closing sequence: each step is attempted even when one before it failed.
  clearVoriDizodiPreferences(s.myInDesign, failures);
  restoreVoriDizodiOptions(s.options, s.flags, failures);
  s.myInDesign.reset();
  // A host that saves its state as it is released reports a failed save here.
  for (const auto& e : host::takeReleaseFailures())
    failures.push_back(failedStep("Releasing the host", e));

  // A run that processed nothing (no document, no text, the dialog cancelled) changed nothing.
  s.changesMade = report ? report->total() : std::optional<std::size_t>(0);
  if (failures.empty()) {
    s.ending = Ending::RunComplete;
    toolkit_.messageBox(u"Script Complete", Icon::None, std::u16string(kAppTitle));
    toolkit_.endProgram(0);
    return;
  }
  // What failed first, then what of the run stays: the lines that ran, the lines not
  // run, and the settings, unless putting them back failed too (listed after it).
  s.ending = Ending::RunFailed;
  std::u16string text = host::fromUtf8(failures.front());
  auto line = [&text](const std::u16string& l) { text += u"\r\n" + l; };
  if (runFailed && report && report->started()) {
    line(report->ranText());
    if (failedLine)
      line(u"The lines after line " + host::fromUtf8(std::to_string(failedLine)) +
           u" were not run.");
  }
  if (runFailed && failures.size() == 1) line(u"The find/change settings were put back.");
  for (std::size_t i = 1; i < failures.size(); ++i) line(host::fromUtf8(failures[i]));
  toolkit_.messageBox(text, Icon::Stop, std::u16string(kAppTitle));
  toolkit_.endProgram(1);
}

// Leaves without the closing sequence: start-up only read the option flags, so there are none to
// write back. `ending` stays as it was.
void Form1::command2Click() { toolkit_.endProgram(0); }

}  // namespace ui
