#pragma once
/// How a host is started on its state folder (HostConfig), for the wiring that starts it
/// and the domain and persistence that it configures.
#include <cstddef>
#include <filesystem>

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
  /// With dropDocument: its copies stay in the history (close --discard N --keep-history).
  bool keepDroppedHistory = false;
  /// Whose stories are read (see readSession): a verb that only saves leaves unread
  /// those whose working copy is already its file.
  StoryReading reading = StoryReading::All;
};

/// The state folder the environment names: SWAPWRIGHT_HOST_DIR, else the default.
std::filesystem::path stateFolderFromEnvironment();

}  // namespace host::embedded
