#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/error.h"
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

// The code of the host error `f` throws; none if it throws none or another kind.
template <class F>
std::optional<host::ErrorCode> codeOf(F&& f) {
  try {
    f();
  } catch (const host::Error& e) {
    return e.code();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace findchange_test
