// The read-back of a rewritten Scribus file in parts: whenever it says the file reads
// back as the stories held, a parse of the whole file says so too; and any fault in the
// file, in the held text or in what the save says it wrote makes it say no.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixture.h"
#include "host/embedded/formats/format.h"
#include "host/embedded/formats/sla/sla_format.h"
#include "host/embedded/formats/sla/sla_readback.h"
#include "host/embedded/persistence/working_copy.h"
#include "host/error.h"
#include "support/file_bytes.h"
#include "documents.h"

namespace embedded_test {
namespace {

namespace fs = std::filesystem;
using namespace host::embedded;
using scribus_test::asDocument;
using scribus_test::everyScribusDocument;
using support::readBytes;
using support::writeBytes;

const fs::path kSource = SWAPWRIGHT_SOURCE_DIR;

// Story `i` with [at, at + length) replaced, as a pass leaves it.
void change(DocumentData& d, std::size_t i, std::size_t at, std::size_t length,
            std::u16string_view with) {
  std::u16string text(d.stories[i]->text.units());
  at = std::min(at, text.size());
  length = std::min(length, text.size() - at);
  text.replace(at, length, with);
  d.payload->followEdits(i, text, {{at, length, at, with.size()}}, {});
  d.stories[i]->text = StoryText(std::move(text));
}

std::string saved(const DocumentData& d) {
  std::string out;
  Pieces pieces = slaFormat().save(d);
  while (pieces(out)) {
  }
  return out;
}

// What a whole parse of `file` says: it reads, with the texts `d` holds.
bool parseAgrees(const DocumentData& d, const fs::path& file) {
  try {
    LoadedDocument back = slaFormat().load(file);
    if (back.stories.size() != d.stories.size()) return false;
    for (std::size_t i = 0; i < back.stories.size(); ++i)
      if (back.stories[i].text != d.stories[i]->text.units()) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Text long enough to be read back in many parts, with what its elements hold: special
// characters, soft hyphens typed, escapes, text beyond the BMP and paragraph ends.
std::u16string longText() {
  std::u16string t;
  for (int i = 0; t.size() < 400000; ++i) {
    t += u"Paragraph ";
    t += static_cast<char16_t>(u'a' + i % 26);
    t += u" <with> \"escapes\" & a tab\there, a line\nbreak, \u00AD soft, \u00A0 nbsp, ";
    t += u"\U0001F600 and \u00E9\u00E8.";
    t += i % 7 ? u"\r\u00AD" : u"\r\r";  // a soft hyphen typed at a paragraph's start
  }
  return t;
}

TEST(SlaReadBack, WhenThePartsSayItReadsBackTheWholeParseAgreesOnEveryDocument) {
  support::TempFolder tmp;
  std::size_t shown = 0;
  for (const fs::path& p : everyScribusDocument()) {
    const fs::path file = tmp.path() / "written.sla";
    writeBytes(file, readBytes(p));
    auto d = asDocument(slaFormat().load(file));
    const sla::Document& doc = *slaDocument(*d);
    // Every story that can be written anew changes: the first one whole, to a long text
    // read back in many parts, the others at their start and in their middle.
    bool first = true;
    for (std::size_t i = 0; i < doc.stories.size(); ++i) {
      const sla::Story& s = doc.stories[i];
      if (!s.refusal.empty() || s.byteEnd == 0) continue;
      if (first) {
        change(*d, i, 0, std::u16string::npos, longText());
        first = false;
        continue;
      }
      const std::size_t middle = d->stories[i]->text.units().size() / 2;
      change(*d, i, middle, 1, u"\u2014x&y\r");
      change(*d, i, 0, 0, u"Now ");
    }
    const fs::path out = tmp.path() / "out.sla";
    try {
      writeBytes(out, saved(*d));
    } catch (const std::exception&) {
      continue;  // a change this document cannot hold is refused before any read-back
    }
    const bool fast = slaFormat().readsBack(*d, out);
    EXPECT_TRUE(parseAgrees(*d, out)) << p;
    bool inFrame = false;
    for (const sla::Story& s : doc.stories) inFrame = inFrame || s.inFrame;
    // It is shown in parts wherever this way can show it.
    if (!doc.gzip && doc.notes.empty() && !inFrame &&
        readBytes(p).find("<!DOCTYPE") == std::string::npos) {
      EXPECT_TRUE(fast) << p;
      shown += fast;
    } else {
      EXPECT_FALSE(fast) << p;
    }
  }
  EXPECT_GT(shown, 0u);
}

// A document with a long story read back in parts, and faults of the file, of the held
// text and of what the save says it wrote.
TEST(SlaReadBack, AnyFaultMakesItSayNo) {
  support::TempFolder tmp;
  const std::string features =
      readBytes(kSource / "tests/scribus/fixtures/content.sla");  // no footnote
  const fs::path in = tmp.path() / "in.sla";
  writeBytes(in, features);
  const sla::Document read = sla::read(features);
  std::size_t story = 0;
  while (story < read.stories.size() &&
         (read.stories[story].byteEnd == 0 || read.stories[story].inFrame))
    ++story;
  ASSERT_LT(story, read.stories.size());
  ASSERT_TRUE(read.notes.empty());

  struct Case {
    const char* name;
    std::function<void(std::string& bytes, sla::Written& w, std::u16string& held)> fault;
    bool fileStillReads;  // a whole parse gives the held texts all the same
  };
  auto at = [](const std::string& bytes, std::string_view what, std::size_t from = 0) {
    std::size_t k = bytes.find(what, from);
    EXPECT_NE(k, std::string::npos) << what;
    return k;
  };
  const Case cases[] = {
      {"as written", [](std::string&, sla::Written&, std::u16string&) {}, true},
      {"a byte the save copied differs (a colour's name)",
       [&](std::string& b, sla::Written&, std::u16string&) { b[at(b, "NAME=\"") + 6] ^= 1; }, true},
      {"a letter of the new text differs",
       [&](std::string& b, sla::Written&, std::u16string&) { b[at(b, "Paragraph q")] = 'p'; },
       false},
      {"the file is cut short",
       [](std::string& b, sla::Written&, std::u16string&) { b.resize(b.size() - 20); }, false},
      {"the file has a byte more", [](std::string& b, sla::Written&, std::u16string&) { b += ' '; },
       true},
      {"the held text is not what was written",
       [](std::string&, sla::Written&, std::u16string& held) { held[held.size() / 2] ^= 1; },
       false},
      {"a part starts inside a tag",
       [&](std::string& b, sla::Written& w, std::u16string&) {
         w.spans[0].places[3].first = at(b, "<ITEXT", w.spans[0].places[3].first) + 3;
       },
       true},
      {"a part starts one unit off",
       [](std::string&, sla::Written& w, std::u16string&) { w.spans[0].places[3].second += 1; },
       true},
      {"the span is said to start elsewhere",
       [](std::string&, sla::Written& w, std::u16string&) { w.spans[0].at -= 1; }, true},
      {"the places are out of order",
       [](std::string&, sla::Written& w, std::u16string&) {
         std::swap(w.spans[0].places[2], w.spans[0].places[3]);
       },
       true},
      {"the save did not finish",
       [](std::string&, sla::Written& w, std::u16string&) { w.complete = false; }, true},
      {"a part starts at a soft hyphen typed at a paragraph's start",
       [&](std::string& b, sla::Written& w, std::u16string& held) {
         // The reader reads U+00AD by the character before it, which a part lacks: the
         // part after the paragraph end would read it so too, but is not taken.
         auto& place = w.spans[0].places[5];
         std::size_t unit = place.second, para = place.first;
         for (;; ++unit, ++para) {
           unit = held.find(u'\r', unit);
           para = at(b, "<para", para);
           if (held[unit + 1] == u'\u00AD') break;
         }
         place = {at(b, "<ITEXT", para), unit + 1};
       },
       true},
  };
  for (const Case& c : cases) {
    auto d = asDocument(slaFormat().load(in));
    change(*d, story, 0, std::u16string::npos, longText());
    std::vector<std::u16string_view> views;
    for (const auto& s : d->stories) views.push_back(s->text.units());
    auto w = std::make_shared<sla::Written>();
    const sla::Document& doc = *slaDocument(*d);
    std::string bytes;
    auto pieces = sla::writePieces(features, doc, views, w);
    while (pieces(bytes)) {
    }
    ASSERT_TRUE(w->complete);
    ASSERT_EQ(w->spans.size(), 1u);
    ASSERT_GT(w->spans[0].places.size(), 6u);
    std::u16string held(d->stories[story]->text.units());
    c.fault(bytes, *w, held);
    d->stories[story]->text = StoryText(held);
    views[story] = d->stories[story]->text.units();
    const fs::path out = tmp.path() / "out.sla";
    writeBytes(out, bytes);
    const bool fast = sla::readsBack(out, features, doc, views, *w, {});
    EXPECT_EQ(parseAgrees(*d, out), c.fileStillReads) << c.name;
    EXPECT_EQ(fast, std::string_view(c.name) == "as written") << c.name;
  }
}

// A working copy is read again from its file as a save copies it: when another program
// wrote that file after the load, the copied bytes are not the ones read, and the write
// is refused (a whole parse compares only the stories, so it would take the foreign
// bytes).
TEST(SlaReadBack, AWorkingCopyWrittenSinceTheLoadIsNotTakenAsRead) {
  support::TempFolder tmp;
  for (const char* fixture : {"content.sla", "features.sla.gz"})
    for (bool written : {false, true}) {
      // A compressed working copy is written from all of its bytes: a change anywhere counts.
      SCOPED_TRACE(std::string(fixture) + (written ? ", written since" : ""));
      const fs::path working = tmp.path() / fixture;
      writeBytes(working, readBytes(kSource / "tests/scribus/fixtures" / fixture));
      auto d = asDocument(slaFormat().loadWorkingCopy(working, tmp.path() / "none.model"));
      const sla::Document& doc = *slaDocument(*d);
      std::size_t story = 0;
      while (doc.stories[story].byteEnd == 0 || doc.stories[story].inFrame) ++story;
      change(*d, story, 0, 0, u"New ");
      if (written) {  // in place: a colour's name, outside every story, or the gzip header's time
        std::fstream f(working, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes = readBytes(working);
        const std::size_t at = doc.gzip ? 4 : bytes.find("NAME=\"") + 6;
        f.seekp(static_cast<std::streamoff>(at));
        f.put(static_cast<char>(bytes[at] ^ 1));
      }
      const fs::path out = tmp.path() / (std::string("out-") + fixture);
      writeBytes(out, saved(*d));
      if (!written) {  // the parts show it, or (compressed) the whole parse does
        if (!doc.gzip) {
          EXPECT_TRUE(slaFormat().readsBack(*d, out));
        }
        EXPECT_NO_THROW(checkReadsBack(*d, out));
        continue;
      }
      try {  // as the write-back's check meets it, which must not fall back to a parse
        checkReadsBack(*d, out);
        ADD_FAILURE() << "a working copy changed since the load was taken as read";
      } catch (const host::Error& e) {
        EXPECT_EQ(e.code(), host::ErrorCode::LostWorkingCopy) << e.what();
      }
    }
}

}  // namespace
}  // namespace embedded_test
