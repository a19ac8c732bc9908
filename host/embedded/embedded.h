#pragma once
/// The embedded host: an in-process stand-in for the desktop-publishing application,
/// activated by the program identifier "InDesign.Application.CS5" on every platform
/// but Windows. It holds plain-text documents, a selection, find/change preferences
/// and options, runs scripts in Duktape and keeps its state in a folder that outlives
/// one run (see HostConfig).
///
///   host::embedded::registerBackend(&presenter);               // in app/ only
///   host::Object app = host::createObject(host::kHostProgId);  // loads state, takes the lock
///   ...
///   app.reset();                                               // last reference: state written
///   back for (auto& f : host::takeReleaseFailures()) { report f; exit non-zero; }
///
/// Release and write-back: a destructor cannot throw, so when the last reference to the
/// application object goes and writing the state back fails, the host posts the failure
/// with host::postReleaseFailure (member "InDesign.Application.CS5", Operation::Release)
/// and keeps the message for lastWriteBackError(); the code that released the host
/// collects it and reports it with a non-zero exit status. The files on disk then stay
/// exactly as they were before the write-back began.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/persistence/files.h"

namespace host::embedded {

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
  /// Whose stories are read (see readSession): a verb that only saves leaves unread
  /// those whose working copy is already its file.
  StoryReading reading = StoryReading::All;
};

/// The state folder the environment names: SWAPWRIGHT_HOST_DIR, else the default.
std::filesystem::path stateFolderFromEnvironment();

/// A new application object on the configured state folder: loads the state and holds
/// the folder (lock file) until the last reference to the application goes. Throws
/// host::Failure when the folder is held by another live process or the state cannot be read.
host::Object activate(const HostConfig& config);

/// Registers "InDesign.Application.CS5". While an application object from it is alive
/// in this process, activation hands out that same object.
void registerBackend(host::DialogPresenter* presenter);
/// The same on a given configuration (tests: a state folder of their own).
void registerBackend(const HostConfig& config);

/// The message of the last failed write-back in this process, if any.
std::optional<std::string> lastWriteBackError();
void clearLastWriteBackError();

}  // namespace host::embedded
