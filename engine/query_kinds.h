#pragma once
/// The kinds of query a list holds, one row each: what the list format, the executors
/// and the window know of a kind. A new kind is a value of QueryKind and its row.
///
///   queryFamily(QueryKind::Grep).keyword          // u"grep"
///   queryFamily(QueryKind::Grep).changeOperation  // "ChangeGrep"
#include <span>
#include <string_view>

#include "host/automation.h"

namespace engine {

enum class QueryKind { Text, Grep, Glyph };

struct QueryFamily {
  QueryKind kind;
  std::u16string_view keyword;  // field 1 of a query line
  // The executor's: the preferences it empties, the script's statements, the change call.
  const char* findPreferences;    // property emptied first
  const char* changePreferences;  // property emptied second
  std::u16string_view findPrefix, changePrefix, optionsPrefix;
  const char* changeOperation;  // called on the target
  // The window's: the preferences by id, emptied at start-up and after a run (in
  // `emptiedAt` order: grep's first, as the tool always did), and the option object
  // whose flags are read at start-up and written back when the window closes.
  host::DispId findPreferencesId, changePreferencesId;
  int emptiedAt;
  host::DispId optionsId;
  const host::Iid* optionsIid;
  std::span<const host::DispId> optionFlags;  // in the order they are read
};

/// Every kind, in QueryKind order.
std::span<const QueryFamily> queryFamilies();
const QueryFamily& queryFamily(QueryKind kind);

}  // namespace engine
