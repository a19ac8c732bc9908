// The Scribus document reader and writer on any bytes: a file is read or refused with
// an Error of code Format; one that reads saves unchanged byte for byte, and with every story and
// footnote written anew it reads back to the same texts. Read with its stories cut in
// parts of a few bytes, it gives what one reading gives, or the same error. Any other
// exception, a crash or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_read.h"

namespace {

using namespace host::embedded::sla;

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::u16string> textsOf(const Document& d) {
  std::vector<std::u16string> t;
  for (const Story& s : d.stories) t.push_back(s.text);
  for (const Story& s : d.notes) t.push_back(s.text);
  return t;
}

std::string told(const host::Error& e) {
  return std::string(e.what()) + "@" + std::to_string(e.where().line) + ":" +
         std::to_string(e.where().column);
}

std::vector<std::u16string_view> views(const std::vector<std::u16string>& t) {
  return {t.begin(), t.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Document d;
  std::string error;
  try {
    d = read(bytes, {}, {.parts = 1});
  } catch (const host::Error& e) {
    check(e.code() == host::ErrorCode::Format);
    error = told(e);
  }
  try {
    check(read(bytes, {}, {.partBytes = 4, .parts = 3}) == d && error.empty());
  } catch (const host::Error& e) {
    check(told(e) == error);
  }
  if (!error.empty()) return 0;
  const std::vector<std::u16string> texts = textsOf(d);
  check(write(bytes, d, views(texts)) == bytes);

  // An edit at the very end changes nothing but makes the story be written anew.
  for (auto* list : {&d.stories, &d.notes})
    for (Story& s : *list) s.followEdits({{s.text.size(), 0, s.text.size(), 0}}, s.text);
  std::string again;
  try {
    again = write(bytes, d, views(texts));
  } catch (const host::Error& e) {
    check(e.code() == host::ErrorCode::Format);
    return 0;  // a story that cannot be written back (a reference without its footnote)
  }
  Document reread = read(again);
  check(textsOf(reread) == texts);
  return 0;
}
