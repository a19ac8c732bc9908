#pragma once
/// The embedded host's one error type: a code that callers test, where it happened, and
/// the message, which is free text and never compared. Its code travels on in the
/// host::Failure that the automation objects make of it.
///
///   throw Error(ErrorCode::Format, {.offset = 17}, "not UTF-8 at byte 17");
///   throw Error(ErrorCode::Format, {.line = 3, .column = 9}, "mismatched tag");
///   catch (const Error& e) { if (e.code() == ErrorCode::SessionKey) ... e.where().key ... }
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace host {

enum class ErrorCode {
  Unknown,          // a host that says nothing of its own kind (a real host through COM)
  Usage,            // a command line's arguments
  Misuse,           // a member called with the wrong arguments, or on the wrong object
  Query,            // a query that cannot run: its pattern, its fonts, its options, a limit
  Change,           // a query whose change cannot be made: its template, a character or
                    // formatting the document cannot take, a story too long afterwards
  StoryLimit,       // a pass that would make its story longer than the host allows
  Script,           // a script that failed or did not finish
  Format,           // bytes that are not what their format expects
  SessionKey,       // a key of session.json missing or of the wrong type
  LostWorkingCopy,  // a working copy missing, or not the one the host wrote
  File,             // the file system refused: a file that cannot be opened, read, written
  Held,             // the state folder is held by another program
  Settings,         // a setting of settings.json out of its range
  Unsupported,      // what this host or this build does not have
  State,            // what the host's state does not allow: nothing open, nothing to undo
  Library,          // a library the host works with failed (the diff library)
};

/// Where: a file and a line and column in it (from 1; 0 = not known), a byte offset, a
/// key (of session.json: "documents[1].path").
struct ErrorWhere {
  std::string file{};
  unsigned long line = 0, column = 0;
  std::optional<std::size_t> offset{};
  std::string key{};
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, ErrorWhere where, const std::string& message)
      : std::runtime_error(message), code_(code), where_(std::move(where)) {}
  Error(ErrorCode code, const std::string& message) : Error(code, {}, message) {}
  ErrorCode code() const { return code_; }
  const ErrorWhere& where() const { return where_; }
  std::size_t offset() const { return where_.offset.value_or(0); }
  unsigned long line() const { return where_.line; }
  unsigned long column() const { return where_.column; }

 private:
  ErrorCode code_;
  ErrorWhere where_;
};

}  // namespace host
