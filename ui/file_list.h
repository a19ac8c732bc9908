#pragma once
/// What File1 lists, shared by every toolkit: the names of the files directly in a
/// folder that match "*.txt", sorted. Letter case counts on POSIX and not on Windows;
/// hidden files (a leading "." on POSIX, the hidden attribute on Windows) and
/// sub-folders are left out, as the list folder's file count leaves them out.
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// Whether a file name matches a pattern of literal characters and "*" (any run),
/// with the platform's letter-case rule.
bool matchesFilePattern(std::u16string_view name, std::u16string_view pattern);

/// The listed names, without their folder, sorted by name (letter case ignored
/// first, then exact). Throws host::Failure when the folder cannot be read.
std::vector<std::u16string> listFileNames(const std::u16string& folder);

}  // namespace ui
