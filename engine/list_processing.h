#pragma once
/// List processing: one list file applied to the target, line by line, through the
/// executors; with selection tracking the target is rebuilt from its recorded start
/// and end and selected again after every query line.
#include <cstddef>
#include <stdexcept>
#include <string>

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

/// Applies the list at `myListFilePath` (the window's list path; empty: nothing is
/// opened and no host call is made) to `myObject`. Throws ListError for a failure on
/// the list or one of its lines (line numbers from 1), RunFailure for a failure
/// before the first line; lines after a failure are never read.
void myRaduVozaroViZaza(const host::Object& shInDesign, host::Object& myObject,
                        bool& myCheckSelection, const std::u16string& myListFilePath);

}  // namespace engine
