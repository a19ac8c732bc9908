#pragma once
/// A copy of a document kept small beside a similar one: the bytes compressed with the
/// other copy as their reference (zstd, long-distance matching), so that what two
/// states of a document share costs next to nothing. A copy without a reference is
/// compressed alone.
///
///   std::string d = compactAgainst(before, after);   // a few % of `before` when alike
///   std::string b = expandAgainst(d, after, before.size());  // == before
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/error.h"

namespace host::embedded {

/// Whether this build compresses (the Windows build has no zstd; its copies stay whole).
bool compactionAvailable();

/// `data` compressed against `reference` (empty: alone). Throws Error.
std::string compactAgainst(std::string_view data, std::string_view reference);

/// compactAgainst() of two files' bytes (`reference` empty: none), holding only parts of
/// them at a time when they are large. Throws std::runtime_error.
std::string compactFiles(const std::filesystem::path& data, const std::filesystem::path& reference);

/// The bytes compactAgainst() was given, from its result and the same reference; throws
/// an Error when `compact` is damaged or does not give `size` bytes.
std::string expandAgainst(std::string_view compact, std::string_view reference, std::size_t size);

}  // namespace host::embedded
