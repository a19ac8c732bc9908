#pragma once
// A state folder of its own for each test, with documents opened through the host's
// command line as a user would, and the application activated on it.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/ids.h"
#include "support/temp_folder.h"

namespace embedded_test {

struct CliResult {
  int status;
  std::string out, err;
};

/// Answers every dialog with the configured choice and remembers what it was shown.
class ScriptedPresenter : public host::DialogPresenter {
 public:
  std::optional<std::vector<int>> answer = std::vector<int>{0};
  std::vector<host::DialogView> shown;
  std::optional<std::vector<int>> present(const host::DialogView& view) override {
    shown.push_back(view);
    return answer;
  }
};

class HostTest : public ::testing::Test {
 protected:
  support::TempFolder tmp;
  ScriptedPresenter presenter;

  std::filesystem::path stateFolder() const { return tmp.path() / "state"; }
  host::embedded::HostConfig config() {
    host::embedded::HostConfig c;
    c.stateFolder = stateFolder();
    c.presenter = &presenter;
    return c;
  }
  CliResult cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = host::embedded::runCli(args, out, err, config());
    return {status, out.str(), err.str()};
  }
  /// Writes the file and opens it through the command line; it becomes the active document.
  std::filesystem::path open(const std::string& name, const std::string& bytes);
  host::Object activate() { return host::embedded::activate(config()); }
  /// The active document's story as the command line shows it (the bytes saving would write).
  std::string shown() { return cli({"show"}).out; }
};

/// False in a build without PCRE2 (the Windows cross build), where grep queries fail.
bool grepAvailable();

/// Runs a script through DoScript exactly as the tool's executors pass it.
void doScript(const host::Object& app, const std::u16string& script);

}  // namespace embedded_test
