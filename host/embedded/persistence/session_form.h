#pragma once
// What reading and writing session.json share: how a value, a name, the preference sets
// and the selection stand in it, and how a working copy is known for the host's own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/embedded/domain/model.h"
#include "host/embedded/persistence/files.h"

namespace host::embedded::session {

using nlohmann::json;

/// The file's fingerprint; nullopt with `why` set when it cannot be read (missing, not a
/// regular file).
std::optional<Fingerprint> fingerprintOf(const std::filesystem::path& file, std::string& why,
                                         bool legacy = false);
/// Whether the file on disk is still the one the host wrote there.
bool stillOwn(const std::filesystem::path& folder, const HostState::WorkingCopy& w,
              std::string& why);
bool stillOwn(const std::filesystem::path& folder, const DocumentData& d, std::string& why);

/// A text under `key`, kept exactly when its bytes are not UTF-8 (see session.cpp).
void putUnits(json& j, const std::string& key, std::u16string_view units);
/// The preference and option sets, as {"preferences": {...}, "options": {...}}, and back.
void putBags(const HostState& state, json& j);
void getBags(const json& j, HostState& state);
/// The selection in character offsets. For people (status) documents count from 1 and
/// a text selection shows its contents; the session file counts from 0 and drops a
/// selection on a document that is no longer open.
json selectionJson(const HostState& state, bool forPeople);

/// A working copy's name in the state folder, new at each generation and for each
/// program; and whether a name is one of those ("documents/12-3-0123456789abcdef.txt"
/// without "documents/").
std::string workingName(const DocumentData& d, std::uint64_t generation);
bool isWorkingName(std::string_view name);

/// Where a format keeps what reading a working copy learned (models/NAME.model), and
/// the removal of every such file but those of the working copies in `keep`.
std::filesystem::path modelFile(const std::filesystem::path& folder, std::string_view working);
void removeModelsBut(const std::filesystem::path& folder, const std::vector<std::string>& keep);

}  // namespace host::embedded::session
