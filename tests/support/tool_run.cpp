#include "support/tool_run.h"

#include <filesystem>
#include <sstream>
#include <utility>

#include "host/activation.h"
#include "host/embedded/cli.h"
#include "host/filesystem/filesystem.h"
#include "host/ids.h"
#include "host/text.h"
#include "ui/form1.h"

namespace support {

namespace id = host::id;

namespace {

// The flags a run must leave as it found them (preference set, flag, value). Those that
// are true start away from their defaults, so that putting them back shows.
struct Flag {
  // `set` picks the preference object on the application, and `flag` the property on that object.
  host::DispId set, flag;
  bool value;
};
const Flag kFlags[] = {
    {id::pFCT, id::FCsS, true},
    {id::pFCT, id::FHWd, false},
    {id::pFCG, id::FIFN, true},
    {id::pFCG, id::FIMP, true},
};

// The find and change texts, which a run empties when it ends.
struct Text {
  host::DispId set;
  const char* member;
};
const Text kTexts[] = {
    {id::pFTP, "FindWhat"}, {id::pFGP, "FindWhat"}, {id::pCxP, "ChangeTo"}, {id::pCGP, "ChangeTo"}};

std::string name(host::DispId set, const std::string& member) {
  return host::fourccText(set.value) + "." + member;
}

}  // namespace

ToolRun::ToolRun(const std::string& document, const std::string& settings,
                 host::DialogPresenter* presenter)
    : presenter_(presenter) {
  // Has to be in place before the first command, which already works on this state folder.
  if (!settings.empty()) tmp.write("state/settings.json", settings);
  std::filesystem::path doc = tmp.write("doc.txt", document);
  CliResult opened = cli({"open", doc.string()});
  EXPECT_EQ(opened.status, 0) << opened.err;
  // Starts from an empty registry, so the embedded backend in use is the one configured with this
  // run's folder and presenter.
  host::clearRegistry();
  host::filesystem::registerBackend();
  host::embedded::registerBackend(config());
  host::Object app = activate();
  // Writes just the flags listed as true. The false one is not touched here, yet settingsPutBack
  // still expects it to read false.
  for (const Flag& f : kFlags)
    if (f.value) app.getObject(f.set).put(f.flag, host::Variant::boolean(true));
}

ToolRun::~ToolRun() { host::clearRegistry(); }

host::embedded::HostConfig hostOn(const std::filesystem::path& stateFolder) {
  host::embedded::HostConfig c;
  c.stateFolder = stateFolder;
  return c;
}

CliResult runCli(std::vector<std::string> args, const host::embedded::HostConfig& config) {
  std::ostringstream out, err;
  int status = host::embedded::runCli(std::move(args), out, err, config);
  return {status, out.str(), err.str()};
}

host::embedded::HostConfig ToolRun::config() const {
  host::embedded::HostConfig c = hostOn(tmp.path() / "state");
  c.presenter = presenter_;
  return c;
}

CliResult ToolRun::cli(std::vector<std::string> args) const {
  return runCli(std::move(args), config());
}

host::Object ToolRun::activate() const { return host::embedded::activate(config()); }

int ToolRun::run(const std::string& list) {
  // The file name must match the one run() selects.
  tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt", list);
  return run();
}

int ToolRun::run() {
  ui.chosenFile = u"Cleanup.txt";
  ui.press = ScriptedToolkit::Press::Run;
  // Earlier work, the constructor's included, may have left errors behind; they are dropped before
  // the form exists so they don't mix with this run's.
  host::embedded::clearLastWriteBackError();
  host::takeReleaseFailures();
  ui::Form1 form(ui);
  return ui.run(form);
}

std::vector<std::string> ToolRun::messages() const {
  std::vector<std::string> out;
  for (const auto& t : ui.boxTexts()) out.push_back(host::toUtf8(t));
  return out;
}

std::string ToolRun::document() const { return cli({"show"}).out; }

::testing::AssertionResult ToolRun::settingsPutBack() const {
  host::Object app = activate();
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  // The first mismatch turns the result into a failure and later ones append to it, so one check
  // reports all the settings that differ.
  auto fail = [&](const std::string& what) {
    if (result) result = ::testing::AssertionFailure();
    result << what << "; ";
  };
  for (const Text& t : kTexts) {
    std::u16string text = app.getObject(t.set).getText(t.member);
    if (!text.empty()) fail(name(t.set, t.member) + " is \"" + host::toUtf8(text) + "\"");
  }
  for (const Flag& f : kFlags)
    if (app.getObject(f.set).getBool(f.flag) != f.value)
      fail(name(f.set, host::fourccText(f.flag.value)) + " is not " + (f.value ? "true" : "false"));
  return result;
}

}  // namespace support
