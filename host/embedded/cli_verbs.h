#pragma once
// swapwright-host's verbs: one table that the help and the dispatch both read.
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/domain/host.h"

namespace host::embedded::cli {

// Wrong arguments are an Error of code Usage: the message, and exit status 2.

using Args = std::vector<std::string>;

/// One verb: what --help says of it (a line a form), whether it takes the state
/// folder's lock (and writes the state back when it is done), and what it does.
/// Verbs that only read work while another process holds the folder.
struct Verb {
  const char* name;
  std::vector<std::pair<const char*, const char*>> help;  // form, what it does
  bool locks;
  void (*run)(Host& h, const Args& a, std::ostream& out);
  /// How much of the documents' stories it reads (HostConfig::reading): a save copies
  /// unread what it can, the diff reads the working copies itself.
  StoryReading reading = StoryReading::All;
  /// The document (from 1) its arguments leave out as the state is read, whatever state
  /// its working copy is in (HostConfig::dropDocument); 0 for none.
  std::size_t (*leavesOut)(const Args& a) = nullptr;
};

/// Every verb, in the order --help lists them.
const std::vector<Verb>& verbs();

/// Whether a stream goes to a terminal, kept with the stream as its formatting state.
int terminalFlag();

}  // namespace host::embedded::cli
