#include <gtest/gtest.h>

#include "fixture.h"
#include "host/embedded/host_model.h"
#include "host/text.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

// The tool's start-up: options by id, the 17 flags, the six preferences emptied with
// the null reference, the scripts folder.
TEST_F(HostTest, AnswersStartUp) {
  Object app = activate().as(host::iid::Application);
  Object text = app.getObject(id::pFCT).as(host::iid::TextOptions);
  Object grep = app.getObject(id::pFCG).as(host::iid::GrepOptions);
  Object glyph = app.getObject(id::pFCp).as(host::iid::GlyphOptions);
  for (auto f : {id::FCsS, id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP, id::FHWd}) (void)text.getBool(f);
  for (const Object& o : {grep, glyph})
    for (auto f : {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP}) (void)o.getBool(f);
  for (auto p : {id::pFGP, id::pCGP, id::pFTP, id::pCxP, id::pFPP, id::pCPP}) app.put(p, Variant::nothing());
  Object prefs = app.getObject(id::pScr).as(host::iid::ScriptPreference);
  EXPECT_EQ(host::toUtf8(prefs.getText(id::SFdr)), (stateFolder() / "Scripts").string());
  // Grep options have no match-case flag.
  EXPECT_THROW(grep.getBool(id::FCsS), host::Failure);
  EXPECT_THROW(app.as(host::iid::TextOptions), host::Failure);
}

TEST_F(HostTest, RunsAGrepQueryOnTheActiveDocumentAndWritesStateBack) {
  auto file = open("a.txt", "Hello   world\nsecond  line\n");
  {
    Object app = activate();
    app.put("FindGrepPreferences", Variant::i32(host::enumv::nada));
    app.put("ChangeGrepPreferences", Variant::i32(host::enumv::nada));
    doScript(app,
             u"app.findGrepPreferences.properties = {findWhat:\" +\"};\r"
             u"app.changeGrepPreferences.properties = {changeTo:\" \"};\r"
             u"app.voriDizodiGrepOptions.properties = {includeFootnotes:false};\r");
    Object doc = app.getObject(id::pacd).as(host::iid::Document);
    Object changed = doc.callObject("ChangeGrep");
    EXPECT_EQ(changed.getInt("Count"), 2);
    EXPECT_FALSE(app.getObject(id::pFCG).getBool(id::FIFN));
  }
  ASSERT_FALSE(host::embedded::lastWriteBackError());
  EXPECT_EQ(shown(), "Hello world\nsecond line\n");
  CliResult st = cli({"status", "--json"});
  EXPECT_NE(st.out.find("\"findWhat\": \" +\""), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("\"includeFootnotes\": false"), std::string::npos) << st.out;
  // The original file changes only on save.
  EXPECT_EQ(cli({"diff"}).status, 0);
  ASSERT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(host::embedded::readWholeFile(file), "Hello world\nsecond line\n");
}

}  // namespace
}  // namespace embedded_test
