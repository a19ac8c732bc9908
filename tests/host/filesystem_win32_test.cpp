/*
 * Checks folder listing and text reading against real files in a temporary folder, where hidden
 * attributes, capitals in extensions and single-byte text matter.
 */
#include <gtest/gtest.h>

#include "host/filesystem/filesystem.h"
#include "host/platform.h"
#include "host/text.h"
#include "support/temp_folder.h"
#include "ui/file_list.h"

namespace {

TEST(WindowsFileSystem, HiddenAttributeAndLetterCase) {
  support::TempFolder dir;
  dir.write("b.TXT", "");
  dir.write("A.txt", "");
  dir.write("notes.doc", "");
  dir.writeHidden("secret.txt", "");
  dir.mkdir("folder.txt");
  // b.TXT is written first yet listed second. The hidden file and the folder are left out although
  // both names end in .txt.
  EXPECT_EQ(ui::listFileNames(dir.u16()), (std::vector<std::u16string>{u"A.txt", u"b.TXT"}));
  EXPECT_EQ(host::filesystem::countFiles(dir.u16()), 3);
  EXPECT_EQ(host::platform::pathSeparator(), u'\\');
}

TEST(WindowsFileSystem, ListsReadInTheAnsiCodePage) {
  support::TempFolder dir;
  dir.write("l.txt", "text\tcaf\xE9\r\nnext");
  host::Object s = host::filesystem::createFileSystemObject().callObject(
      "OpenTextFile", {host::Variant::text(host::fromUtf8(dir.path().string() + "\\l.txt"))});
  std::u16string first = s.call("ReadLine").toText();
  EXPECT_EQ(first.substr(0, 8), u"text\tcaf");
  EXPECT_EQ(first.size(), 9u);  // one character for the accented byte, whatever the code page
  // The second line has no line end, so reading it already brings the stream to its end.
  EXPECT_EQ(s.call("ReadLine").toText(), u"next");
  EXPECT_TRUE(s.getBool("AtEndOfStream"));
}

}  // namespace
