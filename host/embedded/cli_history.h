#pragma once
/// How `swapwright-host` shows the history: log's runs and what undo and redo did.
#include <cstddef>
#include <ostream>
#include <string>

#include "host/embedded/persistence/history.h"

namespace host::embedded {

/// "1 change", "3 changes".
std::string plural(std::size_t n, const char* one, const char* many);
/// One activation: a heading line, then each change call with what it asked and changed.
void printActivation(const ActivationRecord& a, std::ostream& out);
/// What undo or redo did: "undid run 3 (swapwright, ...): \"notes.txt\"".
void describeStep(const char* what, const ActivationRecord& r, std::ostream& out);

}  // namespace host::embedded
