#pragma once
// The styles and the first story of a Scribus fixture, read with expat: just what the
// resolver tests need to compare with what Scribus reported for the same file.
#include <string>
#include <vector>

#include "host/embedded/formatting/formatting.h"

namespace fixture {

struct Character {
  char16_t ch;
  host::embedded::formatting::Attributes run, paragraph;
};

struct Document {
  host::embedded::formatting::StyleSheet sheet;
  std::vector<std::u16string> colours, fonts;
  std::vector<Character> story;  // paragraph ends are '\r'
};

Document readSla(const std::string& path);
std::string fixturePath(const std::string& name);

}  // namespace fixture
