// The caret and tilde code translations and the change-template parser on any text:
// each returns or throws QueryError, and what it returns is self-consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/embedded/findchange/codes.h"

namespace codes = host::embedded::codes;
using QueryError = host::Error;  // of code Query, the only one these throw

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Text without the code's introducer comes back unchanged.
bool lacks(const std::u16string& s, char16_t a, char16_t b = 0) {
  return s.find(a) == std::u16string::npos && (b == 0 || s.find(b) == std::u16string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two bytes a unit, so lone and paired surrogates both occur.
  std::u16string in(size / 2, u'\0');
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));

  try {
    auto elements = codes::translateTextFind(in);
    check(elements.size() <= in.size());
  } catch (const QueryError&) {
  }
  try {
    auto out = codes::translateTextChange(in);
    if (lacks(in, u'^')) check(out == in);
  } catch (const QueryError&) {
  }
  try {
    auto t = codes::translateGrepFind(in);
    check(t.origin.size() == t.pattern.size() + 1);
    for (std::size_t i = 0; i < t.origin.size(); ++i) {
      check(t.origin[i] <= in.size());
      if (i > 0) check(t.origin[i - 1] <= t.origin[i]);
    }
    if (lacks(in, u'~', u'\\') && lacks(in, u'[')) check(t.pattern == in);
  } catch (const QueryError&) {
  }
  try {
    auto out = codes::translateGrepChange(in);
    if (lacks(in, u'~')) check(out == in);
  } catch (const QueryError&) {
  }
  try {
    auto t = codes::parseChangeTemplate(in);
    int highest = -1;
    for (const auto& p : t.pieces) {
      if (p.group < 0) {
        check(p.start <= t.literal.size() && p.length <= t.literal.size() - p.start);
      } else {
        check(p.group <= 9);
        if (p.group > highest) highest = p.group;
      }
    }
    check(highest == t.highestGroup);
    // Expand against the input itself with every group set to a slice of it, and
    // the odd ones unset.
    std::size_t ov[20];
    for (std::size_t g = 0; g < 10; ++g) {
      if (g % 2 == 1) {
        ov[2 * g] = ov[2 * g + 1] = std::size_t(-1);
      } else {
        ov[2 * g] = std::min(g, in.size());
        ov[2 * g + 1] = in.size();
      }
    }
    std::u16string out;
    codes::expandTemplate(t, in, ov, 10, out);
    if (lacks(in, u'$', u'\\') && lacks(in, u'~')) check(out == in);
  } catch (const QueryError&) {
  }
  return 0;
}
