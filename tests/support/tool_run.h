#pragma once
/// A whole run of the tool (Form1 with the scripted toolkit) against the embedded host on a
/// state folder of its own, and what the run left behind.
///
///   support::ToolRun tool("one  two\n");
///   EXPECT_EQ(tool.run("grep\t{findWhat:\" +\"}\t{changeTo:\" \"}\t{}\n"), 0);
///   EXPECT_EQ(tool.document(), "one two\n");
///   EXPECT_TRUE(tool.settingsPutBack());
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/embedded.h"
#include "support/scripted_toolkit.h"
#include "support/temp_folder.h"

namespace support {

struct CliResult {
  int status;
  std::string out, err;
  /// Everything it printed, as a user at the terminal sees it.
  std::string said() const { return out + err; }
};

/// The host on this state folder, its dialogs getting the host's own answers.
host::embedded::HostConfig hostOn(const std::filesystem::path& stateFolder);
/// One command of the host's command line against that configuration, and what it said.
CliResult runCli(std::vector<std::string> args, const host::embedded::HostConfig& config);

class ToolRun {
 public:
  /// A state folder with `settings` as its settings.json (none when empty), the document
  /// `doc.txt` open and active, and search flags away from their defaults. Dialogs go to
  /// `presenter`, or get the host's own answer when there is none.
  explicit ToolRun(const std::string& document, const std::string& settings = {},
                   host::DialogPresenter* presenter = nullptr);
  ~ToolRun();
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  host::embedded::HostConfig config() const;
  CliResult cli(std::vector<std::string> args) const;
  host::Object activate() const;
  /// Runs the list `Cleanup.txt` with these bytes over the whole document; the exit status.
  int run(const std::string& list);
  /// Runs `Cleanup.txt` as the state folder holds it.
  int run();
  /// Every message box the runs showed, in UTF-8.
  std::vector<std::string> messages() const;
  /// The document as saving would write it.
  std::string document() const;
  /// The find and change texts are empty and the flags are as the constructor set them.
  ::testing::AssertionResult settingsPutBack() const;

  TempFolder tmp;
  ScriptedToolkit ui;

 private:
  host::DialogPresenter* presenter_;
};

}  // namespace support
