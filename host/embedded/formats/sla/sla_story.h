#pragma once
/// Formatting in a Scribus story: the effective formatting of its characters and the
/// changes a pass makes to its runs and paragraph ends.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_formatting.h"
#include "host/embedded/formatting/formatted_pass.h"

namespace host::embedded::sla {

/// What a change is checked against: the document's styles, colours and fonts.
struct DocumentStyles {
  formatting::StyleSheet sheet;
  formatting::FontCatalog fonts;  // the installed ones and every FONT the document names
  std::vector<std::u16string> colours;
  static DocumentStyles of(const Document& d);
};

class SlaStoryFormatting : public formatting::StoryFormatting {
 public:
  /// `story` is one of `doc`'s, its runs and paragraph ends up to date with `text`, the
  /// story's text as the host holds it (followed as it changes).
  SlaStoryFormatting(Document& doc, Story& story, const std::u16string& text,
                     std::shared_ptr<const DocumentStyles> styles);
  formatting::Effective at(std::size_t u) const override;
  std::size_t runEnd(std::size_t u) const override;
  const formatting::FontCatalog& fonts() const override { return styles_->fonts; }
  std::optional<std::string> check(const formatting::Settings& change, std::size_t start,
                                   std::size_t end) const override;
  void apply(const formatting::Settings& change, const std::vector<Edit>& matches) override;

 private:
  std::size_t runIndex(std::size_t u) const;
  std::size_t paragraphIndex(std::size_t u) const;
  /// What attribute list `index` sets, read once.
  const formatting::Level& level(std::uint32_t index) const;
  std::uint32_t intern(const OrderedAttributes& list);
  /// The attribute list a run's `run` list becomes in paragraph `para` under `change`.
  std::uint32_t changed(const formatting::Settings& change, std::uint32_t run, std::uint32_t para);

  Document& doc_;
  Story& story_;
  const std::u16string& text_;
  std::shared_ptr<const DocumentStyles> styles_;
  mutable std::unordered_map<std::uint32_t, formatting::Level> decoded_;
  mutable std::map<std::pair<std::uint32_t, std::uint32_t>, formatting::Effective> effective_;
  std::map<OrderedAttributes, std::uint32_t> interned_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> changed_;
};

}  // namespace host::embedded::sla
