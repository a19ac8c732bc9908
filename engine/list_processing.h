#pragma once
/// List processing: one list file applied to the target, line by line, through the
/// executors; with selection tracking the target is rebuilt from its recorded start
/// and end and selected again after every query line.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/executors.h"
#include "engine/list_format.h"
#include "host/automation.h"

namespace engine {

/// A failure of a run, its text ready for the user.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A failure tied to the list file, in the form compilers use:
/// "Cleanup.txt:12: the line has 3 tab-separated fields; a query needs 4", or
/// "Cleanup.txt: <reason>" when no line is concerned (opening, closing).
class ListError : public RunFailure {
 public:
  ListError(std::string fileName, std::size_t line, std::string reason);
  const std::string& fileName() const { return fileName_; }
  std::size_t line() const { return line_; }  // 1 for the first line; 0 when none
  const std::string& reason() const { return reason_; }

 private:
  std::string fileName_;
  std::size_t line_;
  std::string reason_;
};

/// A host failure as one line: "call DoScript: <the host's own text>".
std::string describeFailure(const host::Failure& f);

/// What list processing tells while it runs, for the front end's report.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// The list `fileName` is open; its first line comes next.
  virtual void started(const std::string& fileName) { (void)fileName; }
  /// Query line `line` (from 1) ran; `changes` is how many texts its change call changed,
  /// nullopt when the host did not say.
  virtual void lineRan(std::size_t line, std::optional<std::size_t> changes) {
    (void)line;
    (void)changes;
  }
};

/// "no change", "1 change", "12 changes".
std::string changesText(std::size_t n);

/// What a failed query line did wrong, in the words of the one who wrote the list, told
/// by the step that failed: the query script (and which of its expressions: find, change
/// or options), the query or the change (by the property the host names), or emptying
/// the preferences; then the host's own message. The script's own "(line N)" is taken as
/// the expression it points at and left out.
///   "the query script failed in its find expression: SyntaxError: unterminated string"
std::string queryFailureText(QueryKind kind, const QueryFields& fields, const QueryFailure& f);

/// Applies the list at `myListFilePath` (the window's list path; empty: nothing is
/// opened and no host call is made) to `myObject`. Throws ListError for a failure on
/// the list or one of its lines (line numbers from 1), RunFailure for a failure
/// before the first line; lines after a failure are never read.
/// `observer`, when given, hears of the start and of every query line that ran.
void myRaduVozaroViZaza(const host::Object& shInDesign, host::Object& myObject,
                        bool& myCheckSelection, const std::u16string& myListFilePath,
                        RunObserver* observer = nullptr);

}  // namespace engine
