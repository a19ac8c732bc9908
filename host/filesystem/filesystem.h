#pragma once
/// The file-system service, "Scripting.FileSystemObject", as an automation object.
/// Members, by name (letter case ignored, as automation names are):
///   FolderExists(path) -> bool      GetFolder(path) -> folder
///   folder.Files -> files           files.Count -> the files directly in the folder
///                                   (not sub-folders, not hidden files)
///   OpenTextFile(path) -> stream    stream.AtEndOfStream, stream.ReadLine(), stream.Close()
/// The stream reads its file one buffer at a time; line breaks and decoding as
/// host/filesystem/line_reader.h describes.
#include "host/automation.h"

namespace host::filesystem {

/// Registers the service under "Scripting.FileSystemObject" (app/ calls it).
void registerBackend();

/// A new instance of the service, without the registry.
Object createFileSystemObject();

/// The number of files `Files.Count` gives for a folder (not sub-folders, not hidden
/// files). Throws host::Failure.
std::int32_t countFiles(const std::u16string& folder, const std::string& member = "Count");

}  // namespace host::filesystem
