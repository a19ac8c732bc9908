#pragma once
/// The state folder's files: settings.json (limits), session.json (documents,
/// selection, preferences, options) and the working copies of the open documents in
/// documents/. The one place that reads and writes them; `swapwright-host status`
/// shows the state through the same code.
///
///   HostState s;
///   readSession(folder, s);                        // what the last program left
///   writeSession(folder, s, platformFileWriter()); // all or nothing
#include <filesystem>
#include <nlohmann/json_fwd.hpp>

#include "host/embedded/domain/model.h"
#include "host/embedded/persistence/config.h"
#include "host/embedded/persistence/files.h"

namespace host::embedded {

/// The limits settings.json sets, over the defaults; throws Error naming
/// the file and the setting.
ScriptLimits readSettings(const std::filesystem::path& folder);

/// Reads session.json and the working copies it names into `state`, when there is one.
/// Throws Error naming the file; a document whose working copy is missing
/// or not the host's own is named with the verb that closes it. `drop`: the index of a
/// document left out as it is read (close --discard N, which works whatever its
/// working copy is), -1 for none. `reading` says whose stories are left unread in their
/// working copy (DocumentData::storiesUnread); the document a text selection is in is
/// always read.
void readSession(const std::filesystem::path& folder, HostState& state, int drop = -1,
                 StoryReading reading = StoryReading::All);

/// Removes the temporaries a write-back left when its program was killed part-way
/// (session.json.tmp, history.json.tmp, documents/ID-GEN-TOKEN.EXT.tmp): only names the
/// host gives and only regular files, and only while the folder's lock is held, so that
/// the program that wrote them is gone. Anything else in the folder stays.
void removeLeftTemporaries(const std::filesystem::path& folder);

class History;

/// Writes the state back: every file to a temporary first, renamed into place only when
/// all are on the disk, session.json last; then the working copies no longer named go.
/// With a history, the activation's record is finished and history.json written with
/// the rest, and the working copies it names stay. Throws Error; the files
/// then stay as they were.
void writeSession(const std::filesystem::path& folder, HostState& state, FileWriter& writer,
                  History* history = nullptr, std::size_t historyLimit = 0);

/// The selection as session.json keeps it (character offsets, documents from 0), and
/// back; a selection that no longer fits its document becomes none.
nlohmann::json sessionSelection(const HostState& state);
void applySessionSelection(const nlohmann::json& selection, HostState& state);

/// Reads a document's stories again from one of its working copies (`working`, relative
/// to the folder); its format's session data stays. Throws Error.
void loadWorkingCopy(const std::filesystem::path& folder, const std::shared_ptr<DocumentData>& doc,
                     const std::string& working);

/// The state as `swapwright-host status --json` gives it: documents and selection
/// numbered from 1 for people, the preferences and options as session.json has them.
nlohmann::json statusJson(const std::filesystem::path& folder, const HostState& state);

}  // namespace host::embedded
