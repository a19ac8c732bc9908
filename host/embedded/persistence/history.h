#pragma once
/// The host's history, history.json in the state folder: every change call it answered,
/// grouped by the program activation that made it, and for each activation that changed
/// a document the working copies of that document before and after it, so that
/// `swapwright-host undo` and `redo` can put the text and the selection back exactly.
///
///   History h = readHistory(folder);
///   h.begin(program, pid, now, state);   // at activation: what each document was
///   h.record(call);                      // every change call
///   h.finish(state, workingAfter, limit);  // at write-back; the file goes with session.json
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace host::embedded {

struct HostState;

/// One change call: when, on what, which query, how many texts it changed.
struct ChangeRecord {
  std::string time;             // UTC, "2026-12-22T06:30:00Z"
  std::string document;         // the document's name
  std::string target;           // "document", "story", "text 4-9" (characters)
  std::string kind;             // "text", "grep", "glyph"
  nlohmann::json find, change;  // the preference properties that were set
  std::size_t changes = 0;
};

/// What one activation did to one document: its working copy before and after.
struct DocumentChange {
  std::uint64_t id = 0;
  std::string name;
  std::string before, after;  // working copies, relative to the state folder
};

struct ActivationRecord {
  enum class State { Applied, Undone, Dropped };  // Dropped: undone, then something new came
  std::uint64_t number = 0;
  std::string program, started;
  std::int64_t processId = 0;
  std::vector<ChangeRecord> calls;
  std::vector<DocumentChange> documents;
  nlohmann::json selectionBefore, selectionAfter;  // as session.json keeps a selection
  State state = State::Applied;
};

class History {
 public:
  /// The activations, oldest first.
  std::vector<ActivationRecord> activations;
  std::uint64_t nextNumber = 1;

  /// Starts this activation's record: what each open document's working copy is now.
  void begin(std::string program, std::int64_t processId, const HostState& state);
  void record(ChangeRecord call) { current_.calls.push_back(std::move(call)); }
  bool recording() const { return begun_; }
  /// At write-back: `working` names each open document's working copy as written now.
  /// An activation that made change calls becomes a record (and what was undone can no
  /// longer be redone); then only the last `limit` records stay.
  void finish(const HostState& state, const std::map<std::uint64_t, std::string>& working,
              std::size_t limit);
  /// The working copies the records still need.
  std::set<std::string> files() const;

  /// The latest applied record that changed a document, or nullptr.
  ActivationRecord* lastApplied();
  /// The oldest undone record that can still be redone, or nullptr.
  ActivationRecord* firstUndone();

 private:
  ActivationRecord current_;
  std::map<std::uint64_t, std::string> workingAtStart_;
  bool begun_ = false;
};

/// Reads history.json; an empty history when there is none. Throws std::runtime_error
/// naming the file.
History readHistory(const std::filesystem::path& folder);
std::string historyText(const History& h);

/// settings.json's historyLength (0 to 1000, by default 20): how many activations stay.
std::size_t historyLength(const std::filesystem::path& folder);

/// The current time as ChangeRecord::time has it.
std::string utcNow();

}  // namespace host::embedded
