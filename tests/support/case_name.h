#pragma once
/// A parameterised case's name made from its text, for gtest and ctest: the case's index,
/// then the text's ASCII letters and digits with every other run of characters as one
/// '_', at most 40 of them ("3_Text_a_b_c"). The index keeps alike texts apart.
///
///   INSTANTIATE_TEST_SUITE_P(Lines, ClassTest, testing::ValuesIn(kLines),
///                            [](const auto& info) {
///                              return support::caseName(info.index, info.param.line);
///                            });
#include <cstddef>
#include <string>
#include <string_view>

namespace support {

inline std::string caseName(std::size_t index, std::u16string_view text) {
  std::string name = std::to_string(index) + "_";
  for (char16_t c : text) {
    if (name.size() >= 40) break;
    bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (keep)
      name += static_cast<char>(c);
    else if (name.back() != '_')
      name += '_';
  }
  if (name.back() == '_') name.pop_back();
  return name;
}

}  // namespace support
