#pragma once
/// `swapwright-host`, the embedded host's own command line, on the state folder that
/// SWAPWRIGHT_HOST_DIR (or the per-user default) names. Offsets count characters from 0.
///
///   swapwright-host open notes.txt        # becomes the active document
///   swapwright-host select text 4 9 Word  # characters 4..8 as a Word
///   swapwright-host diff                  # working copy against the file
#include <ostream>
#include <string>
#include <vector>

#include "host/embedded/embedded.h"

namespace host::embedded {

/// Runs one verb; returns the exit status (0 done, 1 failed, 2 wrong usage). Errors go
/// to `err` and say what was wrong; a verb that fails writes nothing back. Verbs that
/// only read (documents, show, diff, status, scripts-folder) work while another
/// process holds the state folder; the others then fail naming that process.
/// `outputIsTerminal`: `out` is a terminal, so `diff --words` shows its changes in colour.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const HostConfig& config = {}, bool outputIsTerminal = false);

}  // namespace host::embedded
