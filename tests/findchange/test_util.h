#pragma once
#include <gtest/gtest.h>

#include <string>

#include "host/text.h"

namespace findchange_test {

// Shows CR as ¶ and LF as ↵, so that a failing row prints readably.
inline std::string show(std::u16string_view s) {
  std::u16string v;
  for (char16_t c : s) v += c == u'\r' ? u'\u00B6' : c == u'\n' ? u'\u21B5' : c;
  return "\"" + host::toUtf8(v) + "\"";
}

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace findchange_test
