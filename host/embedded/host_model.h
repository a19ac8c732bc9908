#pragma once
/// The embedded host's own state and operations, below the automation objects:
/// documents and their stories, the selection, the preference and option sets, the
/// dialogs, the state folder. The automation objects (objects.cpp), the script bridge
/// (script.cpp) and the command line (cli.cpp) all work on this.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/domain/model.h"
#include "host/embedded/embedded.h"
#include "host/embedded/findchange/findchange.h"
#include "host/embedded/persistence/files.h"
#include "host/embedded/persistence/lock.h"

namespace host::embedded {

class ScriptEngine;

class Host : public HostState, public std::enable_shared_from_this<Host> {
 public:
  /// A host on `folder` (must exist). persistent: take the lock now and write back on release.
  static std::shared_ptr<Host> open(const HostConfig& config);
  /// The state only, for reading (no lock, never written back).
  static std::shared_ptr<Host> openReadOnly(const std::filesystem::path& folder);
  ~Host();

  // -- state
  std::filesystem::path folder;
  std::vector<std::shared_ptr<DialogNode>> dialogs;
  DialogPresenter* presenter = nullptr;
  ScriptLimits limits;

  Bag& bag(BagKind k) { return bags[static_cast<int>(k)]; }
  std::filesystem::path scriptsFolder() const { return folder / "Scripts"; }
  std::shared_ptr<DocumentData> activeDocument() const;

  // -- edits
  /// Records a pass over `story`: marks its document modified and moves the selection.
  /// `ends`: where the edits removed or added paragraph ends (the document's
  /// remembered line breaks follow them).
  void edited(StoryData& story, const std::vector<Edit>& edits,
              const std::vector<ParagraphEndChange>& ends = {});
  /// The compiled query of a kind ("ChangeText" etc. names it in failures), or nullptr
  /// when the find preferences of that kind ask for nothing.
  std::unique_ptr<CompiledQuery> compileQuery(BagKind findKind) const;

  // -- documents
  std::shared_ptr<DocumentData> openDocument(const std::filesystem::path& file);
  std::shared_ptr<DocumentData> newDocument();
  void saveDocument(DocumentData& doc);
  void revertDocument(DocumentData& doc);
  void closeDocument(std::size_t index);

  // -- script
  void runScript(std::u16string_view source);

  // -- lifetime
  /// Writes the state back (write-to-temporary, flush, rename; nothing renamed unless every
  /// temporary was written). Throws std::runtime_error; the files then stay as they were.
  void writeBack();
  /// Writes back once and gives up the lock; used when the application object goes.
  void release();
  /// release() where there is no caller to throw to (the application object goes): a
  /// failure is reported through reportWriteBackFailure.
  void releaseReporting() noexcept;
  /// Gives up the lock without writing anything back (a command that failed).
  void discard();
  bool released() const { return released_; }
  bool persistent() const { return persistent_; }

 private:
  Host() = default;
  void load();
  bool persistent_ = false, released_ = false;
  StateFolderLock lock_;
  FileWriter* writer_ = nullptr;
  std::unique_ptr<ScriptEngine> script_;
};

/// Runs scripts for one host in one Duktape heap.
class ScriptEngine {
 public:
  explicit ScriptEngine(Host& host);
  ~ScriptEngine();
  /// Throws std::runtime_error with the engine's message.
  void run(std::u16string_view source);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Keeps a failed write-back's message for lastWriteBackError() and posts it as the
/// failure of releasing the application: the one way a write-back failure is reported
/// when there is no caller to throw to.
void reportWriteBackFailure(const std::string& message);

/// Objects of the automation interface for host parts (objects.cpp).
host::Object makeApplication(const std::shared_ptr<Host>& host);

}  // namespace host::embedded
