#include "engine/list_format.h"

namespace engine {

bool isQueryLine(std::u16string_view line) {
  for (const QueryFamily& f : queryFamilies())
    if (line.starts_with(f.keyword)) return true;
  return false;
}

std::vector<std::u16string_view> splitAtTabs(std::u16string_view line) {
  std::vector<std::u16string_view> fields;
  for (;;) {
    auto tab = line.find(u'\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::u16string_view::npos) return fields;
    // Drops the piece just stored and its tab. After a final tab an empty view is left, and the
    // next pass stores it as the last field.
    line.remove_prefix(tab + 1);
  }
}

std::optional<QueryKind> kindOf(std::u16string_view field1) {
  for (const QueryFamily& f : queryFamilies())
    if (field1 == f.keyword) return f.kind;
  return std::nullopt;
}

QueryFields queryFields(std::u16string_view line) {
  auto f = splitAtTabs(line);
  if (f.size() < 4)
    throw FormatError("the line has " + std::to_string(f.size()) + " tab-separated field" +
                      (f.size() == 1 ? "" : "s") + "; a query needs 4");
  return {f[0], f[1], f[2], f[3]};
}

}  // namespace engine
