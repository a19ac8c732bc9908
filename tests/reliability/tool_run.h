#pragma once
// A whole run of the tool (Form1 with the scripted toolkit) against the embedded host
// on a state folder of its own, and what the run left behind.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/activation.h"
#include "host/automation.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/filesystem/filesystem.h"
#include "host/ids.h"
#include "host/text.h"
#include "support/scripted_toolkit.h"
#include "support/temp_folder.h"
#include "ui/form1.h"

namespace reliability {

class ToolRun {
 public:
  /// A state folder with `settings` as its settings.json (none when empty) and the
  /// document `doc.txt` open and active.
  explicit ToolRun(const std::string& document, const std::string& settings = {}) {
    if (!settings.empty()) tmp.write("state/settings.json", settings);
    std::filesystem::path doc = tmp.write("doc.txt", document);
    cli({"open", doc.string()});
    host::clearRegistry();
    host::filesystem::registerBackend();
    host::embedded::registerBackend(config());
    // Flags away from their defaults, so that putting them back shows.
    host::Object app = host::embedded::activate(config());
    app.getObject(host::id::pFCT).put(host::id::FCsS, host::Variant::boolean(true));
    app.getObject(host::id::pFCG).put(host::id::FIMP, host::Variant::boolean(true));
  }
  ~ToolRun() { host::clearRegistry(); }

  host::embedded::HostConfig config() const {
    host::embedded::HostConfig c;
    c.stateFolder = tmp.path() / "state";
    return c;
  }
  std::string cli(std::vector<std::string> args) const {
    std::ostringstream out, err;
    host::embedded::runCli(args, out, err, config());
    return out.str() + err.str();
  }
  /// Runs the list `Cleanup.txt` with these bytes over the whole document; the exit status.
  int run(const std::string& list) {
    tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt", list);
    ui.chosenFile = u"Cleanup.txt";
    ui.press = support::ScriptedToolkit::Press::Run;
    host::embedded::clearLastWriteBackError();
    ui::Form1 form(ui);
    return ui.run(form);
  }
  /// Every message box the run showed, in UTF-8.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& t : ui.boxTexts()) out.push_back(host::toUtf8(t));
    return out;
  }
  /// The document as saving would write it.
  std::string document() const { return cli({"show"}); }
  /// True when the six preferences are empty and the flags are as the constructor set them.
  bool settingsPutBack() const {
    host::Object app = host::embedded::activate(config());
    bool ok = app.getObject(host::id::pFTP).getText("FindWhat").empty() &&
              app.getObject(host::id::pFGP).getText("FindWhat").empty() &&
              app.getObject(host::id::pCxP).getText("ChangeTo").empty() &&
              app.getObject(host::id::pCGP).getText("ChangeTo").empty();
    ok = ok && app.getObject(host::id::pFCT).getBool(host::id::FCsS) &&
         !app.getObject(host::id::pFCT).getBool(host::id::FHWd) &&
         app.getObject(host::id::pFCG).getBool(host::id::FIMP);
    return ok;
  }

  support::TempFolder tmp;
  support::ScriptedToolkit ui;
};

}  // namespace reliability
