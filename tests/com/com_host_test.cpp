// The embedded host served over COM: the members the tool uses, by id and by name,
// taken as the host's interface ids, a script error's text as the host gives it, and
// whole runs of the tool through the COM backend with the scripted toolkit.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "host/activation.h"
#include "host/com/com_backend.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/filesystem/filesystem.h"
#include "host/ids.h"
#include "host/text.h"
#include "support/scripted_toolkit.h"
#include "support/temp_folder.h"
#include "ui/form1.h"

namespace {

namespace fs = std::filesystem;
namespace id = host::id;
namespace iid = host::iid;
using host::Object;
using host::Variant;

void setEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

std::u16string u16(const fs::path& p) {
  std::wstring w = p.wstring();
  return std::u16string(w.begin(), w.end());
}

/// In-process, in the local server, or in the local server behaving as the real host
/// does (busy at first, arrays from the change calls, property gets only for Item and
/// Count, type names with an underscore: server/real_host.h).
enum class Server { InProcess, Local, RealHost };

/// The host through COM, in-process or in the local test server, under program ids of
/// their own that the host's is made to name.
class ComHostBase {
 protected:
  void start(Server server, const char* realHostSwitches = "all") {
    host::clearRegistry();
    // As the Windows program: the file-system service natively, the host through COM.
    host::filesystem::registerBackend();
    host::com::registerFallback();
    host::registerClass(host::kHostProgId, [server] {
      return host::com::createObject(server == Server::InProcess ? u"Swapwright.TestHost"
                                                                 : u"Swapwright.TestHostLocal");
    });
    setEnv("SWAPWRIGHT_HOST_DIR", state().string());
    setEnv("SWAPWRIGHT_TEST_DIALOG", "");
    setEnv("SWAPWRIGHT_TEST_REAL_HOST", server == Server::RealHost ? realHostSwitches : "");
  }
  fs::path state() const { return tmp.path() / "state"; }
  /// The host's command line on the same state folder, as a user would run it.
  std::string cli(std::vector<std::string> args) {
    host::embedded::HostConfig c;
    c.stateFolder = state();
    std::ostringstream out, err;
    int status = host::embedded::runCli(args, out, err, c);
    EXPECT_EQ(status, 0) << err.str();
    return out.str();
  }
  void open(const std::string& name, const std::string& bytes) {
    cli({"open", tmp.write(name, bytes).string()});
  }
  void writeList(const std::string& name, const std::string& bytes) {
    tmp.write("state/Scripts/VoriDizodiLists/" + name, bytes);
  }
  Object application() { return host::createObject(host::kHostProgId).as(iid::Application); }

  support::TempFolder tmp;
};

std::string serverName(Server s) {
  return s == Server::RealHost ? "RealHost" : s == Server::Local ? "LocalServer" : "InProcess";
}
void PrintTo(Server s, std::ostream* os) { *os << serverName(s); }

class ComHost : public ComHostBase, public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override { start(GetParam()); }
  void TearDown() override { host::clearRegistry(); }
};

TEST_P(ComHost, StartUpMembersAnswerByIdAsTheirInterfaces) {
  open("a.txt", "one\n");
  Object app = application();
  EXPECT_EQ(app.typeName(), u"Application");
  Object text = app.getObject(id::pFCT).as(iid::TextOptions);
  Object grep = app.getObject(id::pFCG).as(iid::GrepOptions);
  Object glyph = app.getObject(id::pFCp).as(iid::GlyphOptions);
  EXPECT_THROW(grep.as(iid::TextOptions), host::Failure);
  for (auto f : {id::FCsS, id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP, id::FHWd})
    (void)text.getBool(f);
  for (const Object& o : {grep, glyph})
    for (auto f : {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP}) (void)o.getBool(f);
  for (auto p : {id::pFGP, id::pCGP, id::pFTP, id::pCxP, id::pFPP, id::pCPP})
    app.put(p, Variant::nothing());
  EXPECT_EQ(app.getObject(id::pScr).as(iid::ScriptPreference).getText(id::SFdr),
            u16(state() / "Scripts"));

  Object docs = app.getObject(id::docs).as(iid::Documents);
  EXPECT_EQ(docs.getInt(id::cnte), 1);
  Object doc = app.getObject(id::pacd).as(iid::Document);
  EXPECT_EQ(app.getObject("ActiveDocument").typeName(), u"Document");
  EXPECT_EQ(doc.getObject(id::flos).as(iid::Stories).getInt(id::cnte), 1);
  EXPECT_TRUE(app.getObject(id::sele).typeName() != u"Nothing");
}

TEST_P(ComHost, DoScriptTakesItsScriptByReferenceAndReportsTheHostsOwnError) {
  open("a.txt", "one\n");
  const std::u16string broken = u"app.findTextPreferences.properties = {findWhat:;\r";
  // The same script on a host of this process, for the message the host gives natively.
  std::string native;
  {
    host::embedded::HostConfig c;
    c.stateFolder = tmp.path() / "native";
    c.persistent = false;
    Object local = host::embedded::activate(c);
    Variant s(broken);
    try {
      local.call("DoScript", {Variant::ref(s), Variant::i32(host::enumv::JSLg)});
    } catch (const host::Failure& e) {
      native = e.hostMessage();
    }
  }
  ASSERT_FALSE(native.empty()) << "the broken script ran";

  Object app = application();
  app.put("FindTextPreferences", Variant::i32(host::enumv::nada));
  app.put("ChangeTextPreferences", Variant::i32(host::enumv::nada));
  Variant script(
      u"app.findTextPreferences.properties = {findWhat:\"one\"};\r"
      u"app.changeTextPreferences.properties = {changeTo:\"two\"};\r");
  const Variant sent = script;
  app.call("DoScript", {Variant::ref(script), Variant::i32(host::enumv::JSLg)});
  EXPECT_EQ(script, sent);  // passed by reference, and left as it was
  EXPECT_EQ(host::changeCount(app.getObject(id::pacd).call("ChangeText")), 1u);

  Variant bad(broken);
  try {
    app.call("DoScript", {Variant::ref(bad), Variant::i32(host::enumv::JSLg)});
    FAIL() << "the broken script ran";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.member(), "DoScript");
    EXPECT_EQ(e.hostMessage(), native);
  }
}

TEST_P(ComHost, AHostThatCannotStartSaysWhyThroughActivation) {
  // A state folder that is a file: the host refuses to start, natively and over COM alike.
  fs::path notAFolder = tmp.write("state", "not a folder");
  std::string native;
  try {
    host::embedded::HostConfig c;
    c.stateFolder = notAFolder;
    host::embedded::activate(c);
  } catch (const host::Failure& e) {
    native = e.hostMessage();
  }
  ASSERT_FALSE(native.empty()) << "the host started on a file";
  try {
    host::createObject(host::kHostProgId);
    FAIL() << "the host started on a file";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.operation(), host::Operation::Create);
    // A local server's reason stays in its process: activation carries back only the
    // HRESULT, not the error info of the server's thread.
    if (GetParam() == Server::InProcess) {
      EXPECT_EQ(e.hostMessage(), native);
    } else {
      EXPECT_FALSE(e.hostMessage().empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ComHost,
                         ::testing::Values(Server::InProcess, Server::Local, Server::RealHost),
                         [](const auto& info) { return serverName(info.param); });

// Every kind of call the tool makes, against each of the real host's ways on its own and
// then all of them together.
class ComRealHostSwitch : public ComHostBase, public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { start(Server::RealHost, GetParam()); }
  void TearDown() override { host::clearRegistry(); }
};

TEST_P(ComRealHostSwitch, TheToolsCallsSurviveIt) {
  open("a.txt", "a--b c--d\n");
  cli({"select", "text", "0", "4", "Word"});
  Object app = application();
  EXPECT_EQ(app.typeName(), u"Application");
  EXPECT_TRUE(app.getObject(id::pFCT).as(iid::TextOptions).getBool(id::FIFN) ||
              !app.getObject(id::pFCT).getBool(id::FIFN));
  for (auto p : {id::pFGP, id::pCGP, id::pFTP, id::pCxP, id::pFPP, id::pCPP})
    app.put(p, Variant::nothing());
  EXPECT_EQ(app.getObject(id::docs).as(iid::Documents).getInt(id::cnte), 1);
  Object doc = app.getObject(id::pacd).as(iid::Document);
  EXPECT_EQ(doc.typeName(), u"Document");
  EXPECT_EQ(doc.getObject(id::flos).as(iid::Stories).getInt(id::cnte), 1);
  Object selection = app.getObject(id::sele);
  EXPECT_EQ(selection.getInt("Count"), 1);
  Object word = selection.callObject("Item", {Variant::i32(1)});
  EXPECT_EQ(word.typeName(), u"Word");
  Object story = word.getObject("ParentStory");
  EXPECT_EQ(story.getObject("Characters").callObject("Item", {Variant::i32(-1)}).typeName(),
            u"Character");

  app.put("FindTextPreferences", Variant::i32(host::enumv::nada));
  app.put("ChangeTextPreferences", Variant::i32(host::enumv::nada));
  Variant script(
      u"app.findTextPreferences.properties = {findWhat:\"--\"};\r"
      u"app.changeTextPreferences.properties = {changeTo:\"-\"};\r");
  app.call("DoScript", {Variant::ref(script), Variant::i32(host::enumv::JSLg)});
  EXPECT_EQ(host::changeCount(word.call("ChangeText")), 1u);
  EXPECT_EQ(host::changeCount(story.call("ChangeText")), 1u);
  EXPECT_EQ(host::changeCount(doc.call("ChangeText")), 0u);
  app.call("Select", {Variant(story)});
  EXPECT_EQ(app.getObject(id::sele).getInt(id::cnte), 1);
}

INSTANTIATE_TEST_SUITE_P(Switches, ComRealHostSwitch,
                         ::testing::Values("busy", "arrays", "propget", "underscore", "all"),
                         [](const auto& info) { return std::string(info.param); });

class ComBusyHost : public ComHostBase, public ::testing::Test {
 protected:
  void SetUp() override { start(Server::RealHost, "busy"); }
  void TearDown() override {
    host::com::setBusyLimit(std::chrono::seconds(60));
    host::clearRegistry();
  }
};

TEST_F(ComBusyHost, GivesUpAfterTheLimitAndSaysSo) {
  host::com::setBusyLimit(std::chrono::milliseconds(200));
  // Activation or the first call, whichever the host turns away.
  try {
    (void)application().getObject(id::docs);
    ADD_FAILURE() << "a busy host answered at once";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.hostMessage(), "the host did not answer: it is busy");
  }
}

struct RunCase {
  const char* name;
  std::vector<std::string> select;  // arguments of the host's select verb; empty for no selection
  const char* dialog;               // the answer to the search-range dialog
  const char* expected;             // the document afterwards
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ComRun : public ComHostBase, public ::testing::TestWithParam<std::tuple<Server, RunCase>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
  void TearDown() override { host::clearRegistry(); }
};

TEST_P(ComRun, TheToolChangesTheRangeAndPutsTheFlagsBack) {
  const RunCase& c = std::get<1>(GetParam());
  open("doc.txt", "a--b c--d\n");
  if (!c.select.empty()) {
    std::vector<std::string> args{"select"};
    args.insert(args.end(), c.select.begin(), c.select.end());
    cli(args);
  }
  // A grep line too: its pattern is a literal, which a build without regular
  // expressions still searches.
  writeList("Cleanup.txt",
            "text\t{findWhat:\"--\"}\t{changeTo:\"-\"}\t{caseSensitive:true, "
            "includeFootnotes:false}\r\n"
            "grep\t{findWhat:\"c\"}\t{changeTo:\"C\"}\t{}\r\n");
  setEnv("SWAPWRIGHT_TEST_DIALOG", c.dialog);
  {
    // Flags the list changes during the run; the tool must put these back.
    Object app = application();
    Object text = app.getObject(id::pFCT);
    text.put(id::FCsS, Variant::boolean(false));
    text.put(id::FIFN, Variant::boolean(true));
  }

  support::ScriptedToolkit ui;
  ui.chosenFile = u"Cleanup.txt";
  ui.press = support::ScriptedToolkit::Press::Run;
  int status;
  {
    ui::Form1 form(ui);
    status = ui.run(form);
  }
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, u"Script Complete") << host::toUtf8(ui.boxes.front().text);
  EXPECT_EQ(cli({"show"}), c.expected);

  Object app = application();
  Object text = app.getObject(id::pFCT);
  EXPECT_FALSE(text.getBool(id::FCsS));
  EXPECT_TRUE(text.getBool(id::FIFN));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ComRun,
    ::testing::Combine(
        ::testing::Values(Server::InProcess, Server::Local, Server::RealHost),
        ::testing::Values(RunCase{"WholeDocument", {}, "", "a-b C-d\n"},
                          RunCase{"Selection", {"text", "0", "4", "Word"}, "2", "a-b c--d\n"},
                          RunCase{"SelectedStory", {"text", "0", "4", "Word"}, "0", "a-b C-d\n"},
                          RunCase{
                              "Cancelled", {"text", "0", "4", "Word"}, "cancel", "a--b c--d\n"})),
    [](const auto& info) {
      return serverName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

}  // namespace
