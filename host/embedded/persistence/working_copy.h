#pragma once
// What a save writes, which for a document left unread is its working copy.
#include <filesystem>

#include "host/embedded/domain/model.h"
#include "host/files.h"

namespace host::embedded {

/// What a save writes to the document's file, a piece at a time: its format's bytes, or
/// for a document whose stories were left unread its working copy in `stateFolder`,
/// which fails when that is no longer the file the host wrote.
Pieces savedBytes(const std::filesystem::path& stateFolder, const DocumentData& document);

}  // namespace host::embedded
