// A change whose find or change preferences hold formatting: only documents with
// formatting take it, everything the change names is checked before anything changes,
// and formatting alone counts as an edit of the document.
#include <algorithm>

#include "host/embedded/domain/host.h"
#include "host/embedded/domain/reach.h"

namespace host::embedded {

namespace {

// "findTextPreferences.pointSize" for the first formatting property set.
std::string firstSet(const Bag& find, const Bag& change) {
  // The find set is searched before the change set, so an error names a find property when both
  // hold formatting.
  for (const Bag* b : {&find, &change})
    for (int i = 0; i < formatting::kPropertyCount; ++i)
      if (b->formatting.values[i])
        return std::string(b->def->scriptName) + "." + formatting::properties()[i].name;
  return {};
}

}  // namespace

bool Host::asksFormatting(const QueryKindDef& kind) const {
  if (!kind.formatted) return false;
  return !state_.bags[static_cast<int>(kind.find)].formatting.empty() ||
         !state_.bags[static_cast<int>(kind.change)].formatting.empty();
}

ChangeResult Host::changeFormatted(const QueryKindDef& kind,
                                   const std::vector<ChangeTarget>& targets) {
  const Bag& find = state_.bags[static_cast<int>(kind.find)];
  const Bag& change = state_.bags[static_cast<int>(kind.change)];
  struct Prepared {
    const ChangeTarget* target;
    std::shared_ptr<DocumentData> doc;
    std::unique_ptr<formatting::StoryFormatting> formatting;
  };
  std::vector<Prepared> prepared;
  for (const ChangeTarget& t : targets) {
    if (!changeable(t.story->properties)) continue;  // found at most, never changed
    auto doc = t.story->document.lock();
    std::unique_ptr<formatting::StoryFormatting> f;
    if (doc) {
      auto it = std::find(doc->stories.begin(), doc->stories.end(), t.story);
      if (it != doc->stories.end())
        f = doc->payload->formatting(static_cast<std::size_t>(it - doc->stories.begin()),
                                     t.story->text);
    }
    if (!f)
      throw Error(find.formatting.empty() ? ErrorCode::Change : ErrorCode::Query,
                  firstSet(find, change) + ": plain text has no formatting");
    if (auto why = doc->payload->cannotApply(change.formatting))
      throw Error(ErrorCode::Change, *why);
    prepared.push_back({&t, std::move(doc), std::move(f)});
  }
  Markers markers;
  if (!prepared.empty()) markers = prepared.front().doc->payload->markers();
  std::unique_ptr<CompiledQuery> q = compileQuery(kind, markers);
  formatting::FormattedQuerySpec spec{*kind.formatted,         q.get(),
                                      change.text("changeTo"), find.formatting,
                                      change.formatting,       limits_.queryTimeLimitSeconds};
  // A story its format cannot write anew fails the line if the pass would change it,
  // before any story is changed (tried on a copy: such stories are rare and small).
  for (Prepared& p : prepared) {
    const ChangeTarget& t = *p.target;
    auto it = std::find(p.doc->stories.begin(), p.doc->stories.end(), t.story);
    auto why = p.doc->payload->cannotChange(static_cast<std::size_t>(it - p.doc->stories.begin()));
    if (!why) continue;
    StoryText trial = t.story->text;
    spec.maxStoryUnits = storyRoom(*t.story);
    if (q) q->setMaxStoryUnits(spec.maxStoryUnits);
    formatting::FormattedPass pass =
        formatting::findAndReplace(spec, trial, t.start, t.end, *p.formatting);
    if (!pass.text.edits.empty() || (!pass.matches.empty() && !change.formatting.empty()))
      throw Error(ErrorCode::Change, "changeTo: " + *why);
  }
  ChangeResult result;
  for (Prepared& p : prepared) {
    const ChangeTarget& t = *p.target;
    spec.maxStoryUnits = storyRoom(*t.story);
    if (q) q->setMaxStoryUnits(spec.maxStoryUnits);
    formatting::FormattedPass pass =
        formatting::findAndReplace(spec, t.story->text, t.start, t.end, *p.formatting);
    edited(*t.story, pass.text.edits, pass.text.paragraphEnds);
    formatting::applyFormatting(change.formatting, pass.matches, *p.formatting);
    if (!pass.matches.empty() && !change.formatting.empty()) {
      p.doc->modified = true;
      ++p.doc->formattingEdits;
    }
    std::ptrdiff_t delta = 0;
    for (const Edit& e : pass.text.edits)
      delta += static_cast<std::ptrdiff_t>(e.newLength) - static_cast<std::ptrdiff_t>(e.oldLength);
    result.stories.push_back({t.story, t.story->text.editCount(), std::move(pass.matches), delta});
  }
  return result;
}

}  // namespace host::embedded
