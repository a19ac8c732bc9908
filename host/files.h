#pragma once
/// Whole files read and paths to and from text, for every layer; the writing of files
/// (durable, atomic) is the embedded host's own (host/embedded/persistence/files.h).
///
///   std::string bytes = readWholeFile(path);   // throws, naming the file
///   pathFromText(pathText(p)) == p             // for a name that is UTF-8
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

/// A source of a file's bytes, piece after piece: each call appends the next piece to its
/// argument and returns false when there is none.
using Pieces = std::function<bool(std::string&)>;

/// What `file` is when it is there but not a regular file (followed through links): "X
/// is not a regular file (a FIFO, a device or a socket)", or a folder. Nothing that reads
/// a file opens one of those: a FIFO waits for a writer forever, /dev/zero never ends.
std::optional<std::string> notARegularFile(const std::filesystem::path& file);

/// The whole file; throws std::runtime_error naming it (also for one that is not a
/// regular file, see notARegularFile).
std::string readWholeFile(const std::filesystem::path& file);

/// A path as UTF-8 text (session files, messages) and back. The text is always valid
/// UTF-8: a byte of a name that is not shows as U+FFFD, so only pathUnits keeps it.
std::string pathText(const std::filesystem::path& p);
std::filesystem::path pathFromText(const std::string& s);
/// A path as the automation interface's text, every byte kept (see host::fromNativeBytes),
/// and back.
std::u16string pathUnits(const std::filesystem::path& p);
std::filesystem::path pathFromUnits(std::u16string_view units);

}  // namespace host
