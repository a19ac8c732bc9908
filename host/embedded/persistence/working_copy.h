#pragma once
// What a save writes, which for a document left unread is its working copy.
#include <filesystem>

#include "host/embedded/domain/model.h"
#include "host/embedded/persistence/files.h"
#include "host/files.h"

namespace host::embedded {

/// What a save writes to the document's file, a piece at a time: its format's bytes, or
/// for a document whose stories were left unread its working copy in `stateFolder`,
/// which fails when that is no longer the file the host wrote.
Pieces savedBytes(const std::filesystem::path& stateFolder, const DocumentData& document);

/// Reads `written` back through the document's format, before it replaces anything: it
/// must give the stories the host holds (for a document whose stories were left unread,
/// it must read). Throws std::runtime_error saying what does not match; nothing else is
/// read or kept of it.
void checkReadsBack(const DocumentData& document, const std::filesystem::path& written);

/// True when `written` is the document's file byte for byte as the host read it, and
/// nothing has changed the document since: such bytes read back as these very stories,
/// so checkReadsBack would parse a large Scribus file again for nothing.
bool isTheFileAsRead(const DocumentData& document, const Fingerprint& written);

}  // namespace host::embedded
