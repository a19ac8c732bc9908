#pragma once
/// The host's history, history.json in the state folder: every change call it answered,
/// grouped by the program activation that made it, and for each activation that changed
/// a document the working copies of that document before and after it, so that
/// `swapwright-host undo` and `redo` can put the text and the selection back exactly.
/// A copy the documents no longer use is kept compressed against its neighbour in the
/// history (the state after it, or before it on the side undo left), each copy with its
/// size and hash, so that one changed behind the host's back is refused. What a record
/// holds is the domain's (domain/store.h); how it is kept is this file's.
///
///   History h = readHistory(folder);
///   h.settings = historySettings(folder);
///   h.begin(program, pid, now, state);   // at activation: what each document was
///   h.record(call);                      // every change call
///   h.finish(state, workingAfter, n);    // at write-back; the file goes with session.json
///   h.store(folder, state, writer);      // then the copies it needs, compressed
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/embedded/domain/store.h"

namespace host::embedded {

struct HostState;
class FileWriter;

/// How one working copy the history needs is kept. A copy is whole in its own file, or
/// compressed against `base` (another copy) in `compact`, or both for a while.
struct StoredCopy {
  std::uint64_t size = 0;
  std::string hash;  // of its bytes, as Fingerprint gives it; empty: not known (older hosts)
  bool whole = true;
  std::string compact, base;  // the compressed file; the copy it was compressed against
  std::uint64_t compactSize = 0;
  std::string compactHash;
};

/// settings.json's history settings, over their defaults.
struct HistorySettings {
  std::size_t length = 20;                                   // historyLength: activations kept
  std::uint64_t sizeLimitBytes = std::uint64_t{1024} << 20;  // historySizeLimitMegabytes
  std::size_t propertyCharacters = 1024;  // historyPropertyLimitCharacters: longer texts by hash
};

class History {
 public:
  /// The activations, oldest first.
  std::vector<ActivationRecord> activations;
  std::uint64_t nextNumber = 1;
  /// The copies the records name, by name; one missing is whole, its hash unknown.
  std::map<std::string, StoredCopy> copies;
  std::uint64_t nextCompact = 1;
  HistorySettings settings;

  /// Starts this activation's record: what each open document's working copy is now.
  void begin(std::string program, std::int64_t processId, const HostState& state);
  /// Records a change call; a find or change text longer than the settings allow is
  /// kept as its length, its hash and how it begins.
  void record(ChangeRecord call);
  bool recording() const { return begun_; }
  /// At write-back: `working` names each open document's working copy as written now.
  /// An activation that made change calls becomes a record (and what was undone can no
  /// longer be redone); the copies of documents closed since go, unless kept; then only
  /// the last `limit` records stay.
  void finish(const HostState& state, const std::map<std::uint64_t, std::string>& working,
              std::size_t limit);
  /// The working copies the records still need.
  std::set<std::string> files() const;
  /// Once the state is written: keeps each copy the records need that no document uses
  /// compressed against its neighbour, drops the oldest records while the copies take
  /// more than the size limit, writes history.json again and removes the files no
  /// longer needed. Only an undo or redo asked for (settle()) it compresses nothing.
  /// Throws Error; the state written before stays good.
  void store(const std::filesystem::path& folder, const HostState& state, FileWriter& writer);
  /// This write-back compresses nothing: an undo or a redo stays quick.
  void settle() { settleOnly_ = true; }
  /// Makes `name` a whole file in the folder, checked against its hash, for undo or redo
  /// to read; throws Error saying which copy is damaged or missing.
  void restore(const std::filesystem::path& folder, const std::string& name, FileWriter& writer);
  /// A document closes: its copies go at the next write-back, unless `keep`.
  void closed(std::uint64_t documentId, bool keep);
  /// Keeps the copies of every document not open in `state` (one left out as the state
  /// was read; those closed before lost theirs at the write-back after their close).
  void keepClosed(const HostState& state);

  /// The latest applied record that changed a document, or nullptr.
  ActivationRecord* lastApplied();
  /// The oldest undone record that can still be redone, or nullptr.
  ActivationRecord* firstUndone();

 private:
  ActivationRecord current_;
  std::map<std::uint64_t, std::string> workingAtStart_;
  bool begun_ = false, settleOnly_ = false;
};

/// Reads history.json (this host's, or one of the version before, whose copies are all
/// whole); an empty history when there is none. Throws Error naming the file.
History readHistory(const std::filesystem::path& folder);
std::string historyText(const History& h);

/// settings.json's historyLength (0 to 1000, by default 20), historySizeLimitMegabytes
/// (0 to 1048576, by default 1024) and historyPropertyLimitCharacters (16 to 1048576, by
/// default 1024). Throws Error naming the file and the setting.
HistorySettings historySettings(const std::filesystem::path& folder);

/// A find or change property as history.json keeps it, for people: a text cut to its
/// length and hash shows how it begins, its length and its hash.
std::string propertiesText(const nlohmann::json& properties);

}  // namespace host::embedded
