#include "host/embedded/cli_history.h"

#include "host/text.h"

namespace host::embedded {

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

std::string targetWords(const std::string& target) {
  if (target == "document") return "in the document";
  if (target == "story") return "in the story";
  if (target.rfind("text ", 0) == 0) {
    const std::string range = target.substr(5);
    const std::size_t dash = range.find('-');
    if (dash != std::string::npos)
      return "in characters " + range.substr(0, dash) + " to " + range.substr(dash + 1);
  }
  return "in " + target;
}

// A name or a query as the history keeps it (UTF-8), escaped as every name a terminal
// shows: a document named with an escape sequence cannot clear the screen.
std::string shown(const std::string& text) { return terminalText(fromUtf8(text)); }

}  // namespace

void printActivation(const ActivationRecord& a, std::ostream& out) {
  std::size_t total = 0;
  for (const ChangeRecord& c : a.calls) total += c.changes;
  out << "run " << a.number << "  " << a.started << "  " << shown(a.program) << " (process "
      << a.processId << ")  " << plural(a.calls.size(), "change call", "change calls") << ", "
      << (total == 0 ? std::string("no change") : plural(total, "change", "changes"));
  if (a.state != ActivationRecord::State::Applied) out << "  (undone)";
  out << "\n";
  for (const ChangeRecord& c : a.calls)
    out << "  " << c.time.substr(c.time.find('T') + 1) << "  " << shown(c.document) << ", "
        << targetWords(c.target) << ": " << c.kind << " " << shown(propertiesText(c.find)) << " -> "
        << shown(propertiesText(c.change)) << ": "
        << (c.changes == 0 ? std::string("no change") : plural(c.changes, "change", "changes"))
        << "\n";
}

void describeStep(const char* what, const ActivationRecord& r, std::ostream& out) {
  out << what << " run " << r.number << " (" << shown(r.program) << ", " << r.started << "):";
  for (std::size_t i = 0; i < r.documents.size(); ++i)
    out << (i ? ", " : " ") << "\"" << shown(r.documents[i].name) << "\"";
  out << "\n";
}

}  // namespace host::embedded
