#include "host/embedded/cli.h"

#include <algorithm>
#include <sstream>

#include "host/embedded/cli_verbs.h"

namespace host::embedded {

using namespace cli;

namespace {

std::string usage() {
  std::string u = "usage: swapwright-host VERB [ARGUMENTS]\n";
  for (const Verb& v : verbs())
    for (const auto& [form, what] : v.help) {
      std::string line = std::string("  ") + form;
      // Pads the form to column 33, or by two spaces when it is longer. "new" with its indent has
      // 5 characters and is filled up to 33; the form with 41 characters makes 43 and gets 45, so
      // its description stands further right.
      line.resize(std::max<std::size_t>(line.size() + 2, 33), ' ');
      u += line + what + "\n";
    }
  return u +
         "Offsets count characters from 0. The state folder is SWAPWRIGHT_HOST_DIR, by default\n"
         "the per-user data folder (swapwright/host).\n";
}

int run(const Args& args, std::ostream& out, const HostConfig& config) {
  if (args.empty()) throw Error(ErrorCode::Usage, "no verb given");
  const std::string& name = args[0];
  if (name == "help" || name == "--help" || name == "-h") {
    out << usage();
    return 0;
  }
  const Verb* verb = nullptr;
  for (const Verb& v : verbs())
    if (name == v.name) verb = &v;
  if (!verb) throw Error(ErrorCode::Usage, "unknown verb '" + name + "'");
  Args a(args.begin() + 1, args.end());
  HostConfig c = config;
  if (c.stateFolder.empty()) c.stateFolder = stateFolderFromEnvironment();
  if (!verb->locks) {
    auto h = Host::openReadOnly(c.stateFolder, verb->reading);
    verb->run(*h, a, out);
    return 0;
  }
  c.persistent = true;
  if (verb->leavesOut) c.dropDocument = verb->leavesOut(a);
  c.keepDroppedHistory = c.dropDocument && a.back() == "--keep-history";
  if (verb->reading != StoryReading::All) c.reading = verb->reading;
  auto h = Host::open(c);
  // What the verb did is said once it is on the disk: a write-back that fails must not
  // follow "opened ... as document 2".
  std::ostringstream done;
  done.copyfmt(out);
  try {
    verb->run(*h, a, done);
  } catch (...) {
    h->discard();  // a verb that fails writes nothing back
    throw;
  }
  h->release();  // writes the state back; throws when it cannot
  out << done.str();
  return 0;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const HostConfig& config, bool outputIsTerminal) {
  out.iword(terminalFlag()) = outputIsTerminal;
  try {
    return run(args, out, config);
  } catch (const std::exception& e) {
    err << "swapwright-host: " << e.what() << "\n";
    const auto* error = dynamic_cast<const Error*>(&e);
    if (!error || error->code() != ErrorCode::Usage) return 1;
    if (args.empty()) err << usage();
    return 2;
  }
}

}  // namespace host::embedded
