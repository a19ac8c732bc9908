#pragma once
/// What the host keeps in its state folder, in the domain's own terms: how a host is
/// started (HostConfig), what its history records of each run, and `HostStore`, what the
/// host asks of the folder and of the files it saves. persistence implements the store
/// and hands it to the host it opens (persistence/host_open.cpp), so that the domain
/// reaches no file of the state folder itself.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class DialogPresenter;
}

namespace host::embedded {

struct DocumentData;
struct HostState;
class FileWriter;
class History;

/// Which documents' stories reading the state reads; the others stay in their working
/// copies, unread (DocumentData::storiesUnread).
enum class StoryReading {
  All,
  /// all but those whose working copy is already its file (a verb that only saves)
  UnlessCopied,
  /// none: a verb that writes nothing back and reads the working copies itself (diff)
  None,
};

struct HostConfig {
  /// The state folder; empty means SWAPWRIGHT_HOST_DIR, else the per-user default.
  std::filesystem::path stateFolder;
  /// Shows the host's scripting dialogs; without one, `Show` fails.
  DialogPresenter* presenter = nullptr;
  /// The write-back seam; nullptr means platformFileWriter().
  FileWriter* writer = nullptr;
  /// False for a host that neither takes the lock nor writes anything back (fuzzing).
  bool persistent = true;
  /// How long past its time limit a script may stay inside one built-in before the
  /// program ends (the last resort); never less than the limit itself. Tests shorten it.
  double scriptStopGraceSeconds = 10;
  /// A document (numbered from 1) left out as the state is read, as if it had been
  /// closed without saving; 0 for none. `close --discard N` uses it so that it works
  /// whatever state that document's working copy is in.
  std::size_t dropDocument = 0;
  /// With dropDocument: its copies stay in the history (close --discard N --keep-history).
  bool keepDroppedHistory = false;
  /// Whose stories are read (see readSession): a verb that only saves leaves unread
  /// those whose working copy is already its file.
  StoryReading reading = StoryReading::All;
};

/// One change call: when, on what, which query, how many texts it changed.
struct ChangeRecord {
  std::string time;             // UTC, "2026-12-22T06:30:00Z"
  std::string document;         // the document's name
  std::string target;           // "document", "story", "text 4-9" (characters)
  std::string kind;             // "text", "grep", "glyph"
  nlohmann::json find, change;  // the preference properties that were set
  std::size_t changes = 0;
};

/// What one activation did to one document: its working copy before and after. Both
/// are empty once the document was closed and its copies went with it.
struct DocumentChange {
  std::uint64_t id = 0;
  std::string name;
  std::string before, after;  // working copies, relative to the state folder
  bool keptAtClose = false;   // closed with close --keep-history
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

/// The current time as ChangeRecord::time has it.
std::string utcNow();

/// A file's bytes as a document records them (DocumentData::onDiskSize, onDiskHash).
struct FileBytes {
  std::uint64_t size = 0;
  std::string hash;
};

/// What a save wrote: its bytes, and a warning when the file is saved but the backup a
/// save in place made could not be removed.
struct SavedFile {
  FileBytes bytes;
  std::optional<std::string> warning;
};

class HostStore {
 public:
  virtual ~HostStore() = default;

  // -- the files documents are saved to
  /// When a save was cut off while it wrote `file` in place: what that means and how
  /// to recover, for a refusal's message.
  virtual std::optional<std::string> cutOffSave(const std::filesystem::path& file) const = 0;
  /// The size and hash of `file`, hashed the way `hashedAs` was (a hash an older host
  /// recorded is made its way; empty: the current way); nullopt when it cannot be read
  /// or is not a regular file.
  virtual std::optional<FileBytes> bytesOf(const std::filesystem::path& file,
                                           std::string_view hashedAs) const = 0;
  virtual bool onReadOnlyFileSystem(const std::filesystem::path& file) const = 0;
  virtual bool isWritable(const std::filesystem::path& file) const = 0;
  /// Writes the document as saving writes it to `target` (the file itself, not a link),
  /// read back before it replaces anything. Throws, the file then as it was.
  virtual SavedFile save(const DocumentData& doc, const std::filesystem::path& target) = 0;

  // -- the state folder
  /// The lock taken at open is still the folder's: its file not removed or replaced.
  virtual bool lockIntact() const = 0;
  /// Writes the state back, all or nothing, and with it the history's record of this
  /// activation when `withHistory`. Throws Error; the files then stay as they were.
  virtual void writeBack(HostState& state, bool withHistory) = 0;
  /// After a write-back with the history: the copies it needs, compressed. Throws.
  virtual void storeHistory(const HostState& state) = 0;
  /// Gives up the lock (its file goes while it is still the one taken).
  virtual void unlock() = 0;
  /// The state folder as open found it: the lock given up, and the folders open made
  /// removed while they are still those and empty. Writes nothing.
  virtual void abandon() noexcept = 0;

  // -- the history
  virtual const History& history() const = 0;
  /// Whether this activation's change calls are recorded (a host that writes back).
  virtual bool recording() const = 0;
  virtual void record(ChangeRecord call) = 0;
  /// A document closes: its copies go at the next write-back, unless `keep`.
  virtual void closed(std::uint64_t documentId, bool keep) = 0;
  /// The latest applied record that changed a document, or nullptr.
  virtual ActivationRecord* lastApplied() = 0;
  /// The oldest undone record that can still be redone, or nullptr.
  virtual ActivationRecord* firstUndone() = 0;
  /// The next write-back compresses nothing: an undo or a redo stays quick.
  virtual void settle() = 0;
  /// Makes the history's copy `working` whole, checked against its hash; throws
  /// saying which copy is damaged or missing.
  virtual void restoreCopy(const std::string& working) = 0;
  /// Reads the document's stories again from its working copy `working`. Throws Error.
  virtual void loadWorkingCopy(const std::shared_ptr<DocumentData>& doc,
                               const std::string& working) = 0;
  /// Puts the selection a record keeps (as session.json keeps one) into `state`.
  virtual void applySelection(const nlohmann::json& selection, HostState& state) const = 0;
};

}  // namespace host::embedded
