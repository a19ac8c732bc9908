#pragma once
/// Where a host keeps its state when its HostConfig (domain/store.h) names no folder.
#include <filesystem>

#include "host/embedded/domain/store.h"
#include "host/embedded/persistence/files.h"

namespace host::embedded {

/// The state folder the environment names: SWAPWRIGHT_HOST_DIR, else the default.
std::filesystem::path stateFolderFromEnvironment();

}  // namespace host::embedded
