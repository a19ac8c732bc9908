#pragma once
/// The find/change list format: which lines are queries and how one splits into fields.
///
///   isQueryLine(u"grep\t{findWhat:\"  +\"}\t{changeTo:\" \"}\t{}")  // true
///   isQueryLine(u"Text\t...")   // false: keywords are case-sensitive
///   isQueryLine(u" text\t...")  // false: the keyword must start the line
///   isQueryLine(u"texts")       // true, though "texts" names no kind (see kindOf)
///   splitAtTabs(u"a\t\tb\t")    // {"a", "", "b", ""}
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query_kinds.h"

namespace engine {

/// A query line starts with a kind's keyword ("text", "grep" or "glyph"), exactly; every
/// other line is ignored.
bool isQueryLine(std::u16string_view line);

/// Every piece between tabs, empty ones kept; nothing is trimmed.
std::vector<std::u16string_view> splitAtTabs(std::u16string_view line);

/// The kind field 1 names: a keyword with nothing around it.
std::optional<QueryKind> kindOf(std::u16string_view field1);

/// The four fields a query uses; fields after the fourth are not used.
struct QueryFields {
  std::u16string_view kind, findPreferences, changePreferences, options;
};

/// A query line outside the format.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The four fields of a query line; throws FormatError when it has fewer than four,
/// "the line has 3 tab-separated fields; a query needs 4".
QueryFields queryFields(std::u16string_view line);

}  // namespace engine
