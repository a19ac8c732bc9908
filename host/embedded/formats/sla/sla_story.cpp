#include "host/embedded/formats/sla/sla_story.h"

#include <algorithm>

#include "host/text.h"

namespace host::embedded::sla {

using formatting::Effective;
using formatting::FontCatalog;
using formatting::Level;
using formatting::Property;
using formatting::Settings;

DocumentStyles DocumentStyles::of(const Document& d) {
  // fontconfig's list takes a while to make and does not change under a running host.
  static const FontCatalog installed = FontCatalog::installed();
  DocumentStyles s;
  s.fonts = installed;
  for (const auto& c : d.characterStyles) s.sheet.addCharacterStyle(characterStyleOf(c.list));
  for (const auto& p : d.paragraphStyles) s.sheet.addParagraphStyle(paragraphStyleOf(p.list));
  for (const auto* list : {&d.characterStyles, &d.paragraphStyles, &d.attributes})
    for (const auto& a : *list)
      if (const std::string* f = a.get("FONT")) s.fonts.addDocumentFont(host::fromUtf8(*f));
  for (const auto& c : d.colours) s.colours.push_back(host::fromUtf8(c));
  return s;
}

SlaStoryFormatting::SlaStoryFormatting(Document& doc, Story& story, const std::u16string& text,
                                       std::shared_ptr<const DocumentStyles> styles)
    : doc_(doc), story_(story), text_(text), styles_(std::move(styles)) {}

std::size_t SlaStoryFormatting::runIndex(std::size_t u) const {
  auto it = std::upper_bound(story_.runs.begin(), story_.runs.end(), u,
                             [](std::size_t v, const Story::Run& r) { return v < r.start; });
  return it == story_.runs.begin() ? 0 : static_cast<std::size_t>(it - story_.runs.begin()) - 1;
}

// The paragraph holding `u`: the first whose end is at or after it (the last is trail's).
std::size_t SlaStoryFormatting::paragraphIndex(std::size_t u) const {
  const auto& ends = story_.paragraphEnds;
  return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), u) - ends.begin());
}

const Level& SlaStoryFormatting::level(std::uint32_t index) const {
  auto it = decoded_.find(index);
  if (it == decoded_.end())
    it = decoded_.emplace(index, levelOf(doc_.attributes[index].list)).first;
  return it->second;
}

std::uint32_t SlaStoryFormatting::intern(const OrderedAttributes& list) {
  if (interned_.empty())
    for (std::size_t i = 0; i < doc_.attributes.size(); ++i)
      interned_.emplace(doc_.attributes[i].list, static_cast<std::uint32_t>(i));
  auto [it, fresh] = interned_.emplace(list, static_cast<std::uint32_t>(doc_.attributes.size()));
  if (fresh) doc_.attributes.push_back(Attributes{list});
  return it->second;
}

Effective SlaStoryFormatting::at(std::size_t u) const {
  std::uint32_t run = story_.runs.empty() ? 0 : story_.runs[runIndex(u)].attributes;
  std::uint32_t para = story_.paragraphStyles[paragraphIndex(u)];
  auto key = std::make_pair(run, para);
  auto it = effective_.find(key);
  if (it == effective_.end())
    it = effective_.emplace(key, styles_->sheet.resolve(level(run), level(para))).first;
  return it->second;
}

std::size_t SlaStoryFormatting::runEnd(std::size_t u) const {
  std::size_t i = runIndex(u);
  std::size_t end = i + 1 < story_.runs.size() ? story_.runs[i + 1].start : text_.size();
  std::size_t p = paragraphIndex(u);
  if (p < story_.paragraphEnds.size()) end = std::min(end, story_.paragraphEnds[p] + 1);
  return std::max(end, u + 1);
}

std::optional<std::string> SlaStoryFormatting::check(const Settings& change, std::size_t start,
                                                     std::size_t end) const {
  if (!change.hasCharacterFormatting()) return std::nullopt;
  for (std::size_t u = start; u < end; u = runEnd(u)) {
    Level run = level(story_.runs[runIndex(u)].attributes);
    const Level& para = level(story_.paragraphStyles[paragraphIndex(u)]);
    if (auto why = applyToRun(change, run, para, styles_->sheet, styles_->fonts)) return why;
  }
  return std::nullopt;
}

std::uint32_t SlaStoryFormatting::changed(const Settings& change, std::uint32_t run,
                                          std::uint32_t para) {
  auto key = std::make_pair(run, para);
  if (auto it = changed_.find(key); it != changed_.end()) return it->second;
  Level a = level(run);
  (void)applyToRun(change, a, level(para), styles_->sheet, styles_->fonts);  // checked before
  OrderedAttributes list = doc_.attributes[run].list;
  updateOrdered(a, change, "ITEXT", list);
  return changed_[key] = intern(list);
}

void SlaStoryFormatting::apply(const Settings& change, const std::vector<Edit>& matches) {
  // Paragraph formatting first: a run's new attributes are worked out in the paragraph
  // style it will have.
  if (change[Property::ParagraphStyle]) {
    std::size_t done = 0;  // paragraphs before this one are changed already
    for (const Edit& m : matches) {
      std::size_t s = m.newStart, e = m.newStart + m.newLength;
      std::size_t first = std::max(paragraphIndex(s), done);
      std::size_t last = paragraphIndex(e > s ? e - 1 : s);
      for (std::size_t p = first; p <= last && p < story_.paragraphStyles.size(); ++p) {
        Level a = level(story_.paragraphStyles[p]);
        applyToParagraph(change, a, styles_->sheet);
        OrderedAttributes list = doc_.attributes[story_.paragraphStyles[p]].list;
        updateOrdered(a, change, "para", list);
        story_.paragraphStyles[p] = intern(list);
      }
      done = std::max(done, last + 1);
    }
    effective_.clear();
  }
  if (!change.hasCharacterFormatting() || story_.runs.empty()) {
    story_.changed_ = true;
    return;
  }
  // The runs again in one sweep, cut at the matches' ends and at the paragraph ends
  // within them, so that each piece sees one paragraph's style.
  changed_.clear();
  std::vector<Story::Run> out;
  auto push = [&](std::size_t start, std::uint32_t a) {
    if (!out.empty() && out.back().attributes == a) return;
    out.push_back({start, a});
  };
  std::size_t size = text_.size(), r = 0;
  for (std::size_t i = 0; i < story_.runs.size(); ++i) {
    std::size_t pos = story_.runs[i].start;
    std::size_t runEnd = i + 1 < story_.runs.size() ? story_.runs[i + 1].start : size;
    while (pos < runEnd) {
      while (r < matches.size() && matches[r].newStart + matches[r].newLength <= pos) ++r;
      if (r < matches.size() && matches[r].newStart <= pos) {
        std::size_t p = paragraphIndex(pos);
        std::size_t stop = std::min(runEnd, matches[r].newStart + matches[r].newLength);
        if (p < story_.paragraphEnds.size()) stop = std::min(stop, story_.paragraphEnds[p] + 1);
        push(pos, changed(change, story_.runs[i].attributes, story_.paragraphStyles[p]));
        pos = stop;
      } else {
        push(pos, story_.runs[i].attributes);
        pos = r < matches.size() ? std::min(runEnd, matches[r].newStart) : runEnd;
      }
    }
  }
  story_.runs = std::move(out);
  effective_.clear();
  story_.changed_ = true;
}

}  // namespace host::embedded::sla
