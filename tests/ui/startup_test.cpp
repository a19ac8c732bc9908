#include "form1_fixture.h"

// Declared in the fixture header and used from another test file, so it has to stay outside the
// unnamed namespace below.
std::vector<std::string> closingWrites(const std::array<bool, 17>& f) {
  std::vector<std::string> out = {"app put 'pFGP' nothing", "app put 'pCGP' nothing",
                                  "app put 'pFTP' nothing", "app put 'pCxP' nothing",
                                  "app put 'pFPP' nothing", "app put 'pCPP' nothing"};
  // Seven text flags, then five for grep and five for glyph. The last two groups repeat the five
  // names in the middle of the first, so a name alone does not identify a flag; its position does.
  const char* ids[17] = {"FCsS", "FIFN", "FIHL", "FILL", "FILS", "FIMP", "FHWd", "FIFN", "FIHL",
                         "FILL", "FILS", "FIMP", "FIFN", "FIHL", "FILL", "FILS", "FIMP"};
  for (int i = 0; i < 17; ++i) {
    // The index picks the object: 0 to 6 text, 7 to 11 grep, 12 to 16 glyph. Index 7, for example,
    // gives "grepOptions put 'FIFN'", and index 12 the same name on "glyphOptions".
    std::string object = i < 7 ? "textOptions" : i < 12 ? "grepOptions" : "glyphOptions";
    out.push_back(object + " put '" + ids[i] + "' bool " + (f[i] ? "true" : "false"));
  }
  return out;
}

namespace {

using host::InvokeKind;
using ui::Icon;

// The five flags that all three groups share have a different pattern in each group, so values
// read from the wrong object do not match.
const std::array<bool, 17> kFlags = {true,  false, true, true, false, false, true, false, true,
                                     false, true,  true, true, false, false, true, false};

TEST_F(Form1Test, StartUpReadsTheFlagsEmptiesThePreferencesAndShowsTheLists) {
  setup.optionFlags = kFlags;
  writeList("Cleanup.txt", "");
  toolkit.press = support::ScriptedToolkit::Press::Exit;
  EXPECT_EQ(start(), 0);

  std::string path = listFolder();
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"app as {ABD4CBB2-0CFE-11D1-801D-0060B03C02E4}",
                                      "app get 'pFCT'",
                                      "textOptions as {1408EBD9-210E-4A56-8BCE-13D96DF65856}",
                                      "textOptions get 'FCsS'",
                                      "textOptions get 'FIFN'",
                                      "textOptions get 'FIHL'",
                                      "textOptions get 'FILL'",
                                      "textOptions get 'FILS'",
                                      "textOptions get 'FIMP'",
                                      "textOptions get 'FHWd'",
                                      "app get 'pFCG'",
                                      "grepOptions as {4DDDBCE6-DE1F-49B7-B7FA-212112425A27}",
                                      "grepOptions get 'FIFN'",
                                      "grepOptions get 'FIHL'",
                                      "grepOptions get 'FILL'",
                                      "grepOptions get 'FILS'",
                                      "grepOptions get 'FIMP'",
                                      "app get 'pFCp'",
                                      "glyphOptions as {9DFFD927-708D-4AFA-A14C-497D44B9BA89}",
                                      "glyphOptions get 'FIFN'",
                                      "glyphOptions get 'FIHL'",
                                      "glyphOptions get 'FILL'",
                                      "glyphOptions get 'FILS'",
                                      "glyphOptions get 'FIMP'",
                                      "app put 'pFGP' nothing",
                                      "app put 'pCGP' nothing",
                                      "app put 'pFTP' nothing",
                                      "app put 'pCxP' nothing",
                                      "app put 'pFPP' nothing",
                                      "app put 'pCPP' nothing",
                                      "app get 'pScr'",
                                      "scriptPrefs as {3C5D982B-F5F2-40D7-AC27-991D1A532E04}",
                                      "scriptPrefs get 'SFdr'",
                                      "fso call FolderExists text \"" + path + "\"",
                                      "fso call GetFolder text \"" + path + "\"",
                                      "folder get Files",
                                      "files get Count"}));
  ui::SavedOptionFlags expected;
  using engine::QueryKind;
  namespace id = host::id;
  for (auto [kind, flag] : {std::pair{QueryKind::Text, id::FCsS},
                            {QueryKind::Text, id::FIHL},
                            {QueryKind::Text, id::FILL},
                            {QueryKind::Text, id::FHWd},
                            {QueryKind::Grep, id::FIHL},
                            {QueryKind::Grep, id::FILS},
                            {QueryKind::Grep, id::FIMP},
                            {QueryKind::Glyph, id::FIFN},
                            {QueryKind::Glyph, id::FILS}})
    expected.set(kind, flag, true);
  EXPECT_EQ(form->savedOptionFlags(), expected);
  EXPECT_EQ(toolkit.pointedFolder, host::fromUtf8(path));
  EXPECT_EQ(form->myListFolderPath(), host::fromUtf8(path));
  // "Exit" writes nothing back: the preferences stay empty, the flags as they were.
  EXPECT_TRUE(toolkit.shown);
  EXPECT_TRUE(toolkit.boxes.empty());
  EXPECT_EQ(hostObj->currentFlags(), kFlags);
  EXPECT_TRUE(hostObj->app().valueOf(host::id::pFTP).toObject().isNull());
}

TEST_F(Form1Test, TheCloseBoxEndsLikeExit) {
  writeList("Cleanup.txt", "");
  toolkit.press = support::ScriptedToolkit::Press::CloseBox;
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(toolkit.boxes.empty());
  // The file count is the last call of start-up. Exactly one line from there on means that closing
  // the window wrote nothing back to the host.
  EXPECT_TRUE(callsFrom("files get Count").size() == 1);
}

// No list is written, so the list folder is never created inside the scripts folder.
TEST_F(Form1Test, AMissingListFolderEndsTheProgramAfterEmptyingThePreferences) {
  EXPECT_EQ(start(), 1);
  ASSERT_EQ(toolkit.boxes.size(), 1u);
  EXPECT_EQ(toolkit.boxes[0].text,
            u"Can\u2019t find folder with Find-Change Lists.\r\n"
            u"Please, create folder named \"VoriDizodiLists\"\r\n"
            u"into your InDesign user scripts folder\r\n"
            u"and put your Find-Change Lists here.");
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::Stop);
  EXPECT_EQ(toolkit.boxes[0].title, u"Error!");
  EXPECT_FALSE(toolkit.shown);
  EXPECT_TRUE(hostObj->applicationReleasedByTool());
  // The preferences are emptied before the folder is checked, so the six null writes are there
  // even though the start fails.
  EXPECT_EQ(hostObj->log->linesWith("nothing").size(), 6u);
  // FolderExists has already answered no, and the folder must not be fetched after that.
  EXPECT_TRUE(hostObj->log->linesWith("GetFolder").empty());
}

// The folder exists but holds only a subfolder with a list in it and a hidden file. Neither
// counts, so this ends in the message for an empty folder, not the one for a missing folder.
TEST_F(Form1Test, AFolderWithSubFoldersAndHiddenFilesOnlyIsEmpty) {
  scripts.write("VoriDizodiLists/Old/Cleanup.txt", "");
  scripts.writeHidden("VoriDizodiLists/.hidden.txt", "");
  EXPECT_EQ(start(), 1);
  ASSERT_EQ(toolkit.boxes.size(), 1u);
  EXPECT_EQ(
      toolkit.boxes[0].text,
      u"VoriDizodiLists folder is empty.\r\nPlease put your Find-Change Lists into this folder.");
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::Stop);
  EXPECT_EQ(toolkit.boxes[0].title, u"Error!");
  EXPECT_FALSE(toolkit.shown);
  EXPECT_FALSE(toolkit.pointedFolder);
  EXPECT_TRUE(hostObj->applicationReleasedByTool());
}

TEST_F(Form1Test, AFolderWithoutListsStillOpensTheWindow) {
  // Any visible file makes the folder count as not empty; the check does not look at the
  // extension.
  writeList("notes.doc", "");
  toolkit.press = support::ScriptedToolkit::Press::Exit;
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(toolkit.shown);
  EXPECT_EQ(toolkit.pointedFolder, host::fromUtf8(listFolder()));
}

TEST_F(Form1Test, ATrailingSeparatorInTheScriptsFolderIsKept) {
  // The tool adds a separator of its own without looking for one at the end of the host's path, so
  // the expected path has two in a row.
  setup.scriptsFolder = scripts.u16() + host::platform::pathSeparator();
  writeList("Cleanup.txt", "");
  toolkit.press = support::ScriptedToolkit::Press::Exit;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(host::toUtf8(form->myListFolderPath()),
            host::toUtf8(scripts.u16()) + sep() + sep() + "VoriDizodiLists");
}

// One step made to fail, with the box and the last host call that should result.
struct StartupFailure {
  const char* name;
  // Runs after the host is built and registered but before the tool starts, so it may change the
  // host's objects as well as the registry.
  std::function<void(support::RecordingHost&)> inject;
  // May contain "$LISTS" in place of the list folder, whose path is known only once the fixture
  // has made its temporary folder.
  std::string message;   // the box's text
  const char* lastCall;  // the last host call made
};

class StartupFailureTest : public Form1Test, public testing::WithParamInterface<StartupFailure> {};

// Every failure: a stop box titled "Error!" naming the step and the host's text,
// the host released, a non-zero status and nothing after the failing step.
TEST_P(StartupFailureTest, StopsAtTheFailingStep) {
  writeList("Cleanup.txt", "");
  // makeHost() runs before the injection, and the call inside start() then finds the host already
  // built and registers nothing again. Otherwise the registry changes of "NoHost" and
  // "NoFileSystem" would be undone before the tool starts.
  GetParam().inject(makeHost());
  EXPECT_EQ(start(), 1);
  ASSERT_EQ(toolkit.boxes.size(), 1u);
  auto message = GetParam().message;
  auto at = message.find("$LISTS");
  // The 6 is the length of "$LISTS". Messages without the placeholder are compared as they stand.
  if (at != std::string::npos) message.replace(at, 6, listFolder());
  EXPECT_EQ(host::toUtf8(toolkit.boxes[0].text), message);
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::Stop);
  EXPECT_EQ(toolkit.boxes[0].title, u"Error!");
  EXPECT_FALSE(toolkit.shown);
  EXPECT_TRUE(hostObj->applicationReleasedByTool());
  auto made = hostObj->log->hostCalls();
  // An empty log is compared as an empty string, which is what "NoHost" expects: without a host no
  // call can be made.
  EXPECT_EQ(made.empty() ? "" : made.back(), GetParam().lastCall);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFailureTest,
    testing::Values(
        StartupFailure{
            "NoHost", [](support::RecordingHost&) { host::clearRegistry(); },
            "Connecting to the host (InDesign.Application.CS5) failed: create "
            "InDesign.Application.CS5: no class is registered under InDesign.Application.CS5",
            ""},
        StartupFailure{"OptionsRead",
                       [](support::RecordingHost& h) {
                         h.app().failOn(InvokeKind::Get, host::id::pFCT, "busy");
                       },
                       "Reading the find/change options of text queries failed: get 'pFCT': busy",
                       "app get 'pFCT'"},
        StartupFailure{
            "FlagNotBoolean",
            [](support::RecordingHost& h) {
              // The read itself succeeds and only the conversion of "yes" fails, so the failing
              // step is reported as "convert" while the last host call is the read.
              h.find("grepOptions")->value(host::id::FIHL, host::Variant(u"yes"));
            },
            "Reading the find/change options of grep queries failed: convert 'FIHL': cannot "
            "convert text \"yes\" to a boolean",
            "grepOptions get 'FIHL'"},
        StartupFailure{"PreferenceWrite",
                       [](support::RecordingHost& h) {
                         // 'pFTP' is the third of the six null writes, so the two before it have
                         // already been made and the three after it must not follow.
                         h.app().failOn(InvokeKind::Put, host::id::pFTP, "read-only");
                       },
                       "Emptying the find/change preferences failed: put 'pFTP': read-only",
                       "app put 'pFTP' nothing"},
        StartupFailure{
            "ScriptsFolder",
            [](support::RecordingHost& h) {
              h.find("scriptPrefs")->failOn(InvokeKind::Get, host::id::SFdr, "no scripts folder");
            },
            "Reading the user scripts folder failed: get 'SFdr': no scripts folder",
            "scriptPrefs get 'SFdr'"},
        StartupFailure{
            "NoFileSystem",
            [](support::RecordingHost&) {
              // Replaces the fixture's file-system class with one that yields a null object. The
              // tool is expected to report this just like a class that is not registered, and
              // since no service exists, the last recorded call is still the read of the scripts
              // folder.
              host::registerClass(host::kFileSystemProgId, [] { return host::Object(); });
            },
            "Checking the list folder $LISTS failed: create Scripting.FileSystemObject: no class "
            "is registered under Scripting.FileSystemObject",
            "scriptPrefs get 'SFdr'"}),
    [](const testing::TestParamInfo<StartupFailure>& p) { return std::string(p.param.name); });

}  // namespace
