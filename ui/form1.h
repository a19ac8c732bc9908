#pragma once
/// Form1: the tool's one window and its logic: start-up (load), the run
/// (command1Click) with its closing sequence, and "Exit" (command2Click).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/query_kinds.h"
#include "host/automation.h"
#include "ui/toolkit.h"

namespace ui {

/// The option flags as they were when the tool started (seventeen: each query kind's
/// `optionFlags`, engine/query_kinds.h), in the order read; all false at first.
///
///   flags.set(engine::QueryKind::Text, host::id::FHWd, true);  // text's wholeWord
class SavedOptionFlags {
 public:
  SavedOptionFlags();
  bool get(engine::QueryKind kind, host::DispId flag) const;
  void set(engine::QueryKind kind, host::DispId flag, bool value);
  friend bool operator==(const SavedOptionFlags&, const SavedOptionFlags&) = default;

 private:
  std::size_t indexOf(engine::QueryKind kind, host::DispId flag) const;
  std::vector<bool> values_;
};

/// The find/change option objects start-up read the flags from, one per query kind in
/// QueryKind order.
struct OptionObjects {
  std::vector<host::Object> ofKind{engine::queryFamilies().size()};
};

/// Failures end the program with status 1 and are reported, never thrown out of an event:
/// - load(): a stop box titled "Error!" naming the step and the host's text; the host
///   is released. The missing-folder and empty-folder boxes also end with status 1.
/// - command1Click(): the run stops where it failed, the closing sequence still tries
///   each of its steps, and one stop box titled "Swapwright" says, in place of "Script
///   Complete", what failed ("Cleanup.txt:12: ..." for a list line), which query lines
///   ran and stay applied, that the later lines were not run, and whether the find/change
///   settings were put back.
/// A clean run, "Exit" and the close box end with status 0.
///
/// The run reports through Toolkit::reportLine, outside its boxes: the target once the
/// list is open ("Cleanup.txt: in the document"), each query line's count as it ends
/// ("Cleanup.txt:3: 12 changes") and, when the list is through, the totals
/// ("Cleanup.txt: 40 changes by 8 query lines").
/// How start-up or the run ended, for what a program adds after the window is gone.
enum class Ending {
  None,
  ListFolderMissing,
  ListFolderEmpty,
  StartupFailed,
  RunComplete,
  RunFailed
};

class Form1 : public WindowEvents {
 public:
  explicit Form1(Toolkit& toolkit);
  ~Form1() override;

  void load() override;
  void command1Click() override;
  void command2Click() override;

  // The window's state, readable for tests.
  const host::Object& myInDesign() const;
  const SavedOptionFlags& savedOptionFlags() const;
  const std::u16string& myListFolderPath() const;
  const std::u16string& myListFilePath() const;
  Ending ending() const;
  /// The changes the run's query lines made, as the host counted them: 0 when nothing
  /// was processed (no document, no text, the dialog cancelled); nullopt when the host
  /// did not count a line.
  std::optional<std::size_t> changesMade() const;

 private:
  struct State;
  Toolkit& toolkit_;
  std::unique_ptr<State> s_;
};

/// Empties the host's six find/change preference properties (each query kind's two, in
/// `emptiedAt` order: 'pFGP' 'pCGP' 'pFTP' 'pCxP' 'pFPP' 'pCPP') by writing the null
/// object reference.
/// Start-up's form: throws host::Failure at the first write that fails.
void clearVoriDizodiPreferences(const host::Object& shInDesign);

/// The closing sequence's forms: every write is attempted even when one fails, and a
/// step whose writes failed adds one entry to `failures`, "<step> failed: <the first
/// failure> (N more of its writes failed too)".
void clearVoriDizodiPreferences(const host::Object& shInDesign, std::vector<std::string>& failures);
/// Writes the seventeen saved flags back to the option objects they were read from,
/// under the same identifiers, in the order they were read.
void restoreVoriDizodiOptions(const OptionObjects& options, const SavedOptionFlags& flags,
                              std::vector<std::string>& failures);

/// The class names of a text selection, in the order they are tested.
inline constexpr std::array<std::u16string_view, 9> TextSelectionTypes = {
    u"InsertionPoint", u"Character",  u"Word", u"TextStyleRange", u"Line",
    u"Paragraph",      u"TextColumn", u"Text", u"TextFrame"};
/// Whether a type name is one of TextSelectionTypes (whole name, case-sensitive).
bool isTextSelectionType(std::u16string_view typeName);

/// The search-range dialog; returns {target, selection flag}.
struct DialogResult {
  host::Object myObject;
  bool myCheckSelection = false;
};
DialogResult myDisplayDialog(const host::Object& shInDesign);

}  // namespace ui
