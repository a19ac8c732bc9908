#include "host/embedded/formatting/formatted_pass.h"

#include <algorithm>

#include "host/embedded/findchange/codes.h"
#include "host/embedded/findchange/pass.h"

namespace host::embedded::formatting {
namespace {

// Where the formatting at `u` can change next: the run's end or the paragraph's.
std::size_t stepEnd(const StoryFormatting& f, std::size_t u, std::size_t end) {
  std::size_t next = std::max(f.runEnd(u), u + 1);
  return std::min(next, end);
}

bool allHave(const Settings& find, const StoryFormatting& f, std::u16string_view text,
             std::size_t start, std::size_t end, detail::Deadline& deadline) {
  if (find.empty()) return true;
  // A match of no characters has the formatting of the character it stands before.
  if (start == end) return start < text.size() && matches(find, f.at(start), f.fonts());
  for (std::size_t u = start; u < end; u = stepEnd(f, u, end)) {
    deadline.tick();
    if (!matches(find, f.at(u), f.fonts())) return false;
  }
  return true;
}

}  // namespace

FormattedPass findAndReplace(const FormattedQuerySpec& spec, StoryText& story, std::size_t begin,
                             std::size_t end, const StoryFormatting& f) {
  const std::u16string& text = story.units();
  detail::Deadline deadline(spec.timeLimitSeconds);
  // With change formatting, an empty changeTo keeps the text; without, it deletes.
  bool keepText = spec.changeTo.empty() && !spec.change.empty();
  std::vector<Edit> kept;
  std::u16string inserted;
  std::size_t size = text.size();  // the story's length once the kept edits are made
  auto keep = [&](std::size_t start, std::size_t length, std::u16string_view with) {
    const std::size_t added = keepText ? length : with.size();
    size = size - length + added;
    if (size > spec.maxStoryUnits) storyLimitReached(spec.maxStoryUnits);
    kept.push_back({start, length, 0, added});
    inserted.append(keepText ? std::u16string_view(text).substr(start, length) : with);
  };
  if (spec.query) {
    // The query runs as it always does, on a copy; only the matches that have the find
    // formatting on all their characters are kept.
    StoryText copy = story;
    PassResult r = spec.query->apply(copy, begin, end);
    for (const Edit& e : r.edits)
      if (allHave(spec.find, f, text, e.oldStart, e.oldStart + e.oldLength, deadline))
        keep(e.oldStart, e.oldLength,
             std::u16string_view(copy.units()).substr(e.newStart, e.newLength));
  } else if (!spec.find.empty()) {
    // An empty findWhat: every longest run within one paragraph that has the formatting.
    std::u16string textChange;
    codes::ChangeTemplate grepChange;
    if (spec.kind == FormattedQuerySpec::Kind::Text)
      textChange = codes::translateTextChange(spec.changeTo);
    else
      grepChange = codes::parseChangeTemplate(spec.changeTo);
    std::size_t u = begin;
    // Found once a paragraph: looked for at each run, it made a paragraph of many runs
    // quadratic.
    std::size_t paragraphEnd = begin;
    while (u < end) {
      deadline.tick();
      std::size_t next = stepEnd(f, u, end);
      if (text[u] == u'\r' || !matches(spec.find, f.at(u), f.fonts())) {
        u = text[u] == u'\r' ? u + 1 : next;
        continue;
      }
      std::size_t start = u;
      if (paragraphEnd <= u) paragraphEnd = std::min(text.find(u'\r', u), end);
      while (u < paragraphEnd && matches(spec.find, f.at(u), f.fonts())) {
        deadline.tick();
        u = std::min(stepEnd(f, u, end), paragraphEnd);
      }
      if (spec.kind == FormattedQuerySpec::Kind::Text) {
        keep(start, u - start, textChange);
      } else {
        std::u16string out;
        std::size_t ovector[2] = {start, u};
        codes::expandTemplate(grepChange, text, ovector, 1, out);
        keep(start, u - start, out);
      }
    }
  }
  if (kept.empty()) return {};
  // Nothing changes unless the change can go onto every match.
  if (!spec.change.empty()) {
    for (const Edit& e : kept) {
      std::size_t s = e.oldStart, t = e.oldStart + e.oldLength;
      // New text takes the formatting of the first character it replaces, or of the one
      // before an insertion.
      if (!keepText) {
        if (s == t && s > 0) --s;
        t = std::min(s + 1, text.size());
      }
      if (auto why = f.check(spec.change, s, t)) throw Error(ErrorCode::Change, *why);
    }
  }
  FormattedPass pass;
  if (keepText) {
    for (Edit& e : kept) e.newStart = e.oldStart;
  } else {
    pass.text.paragraphEnds = paragraphEndChanges(text, kept, inserted);
    story.replaceAll(kept, inserted);
    pass.text.edits = kept;
  }
  pass.matches = std::move(kept);
  return pass;
}

void applyFormatting(const Settings& change, const std::vector<Edit>& matches,
                     StoryFormatting& formatting) {
  if (!change.empty() && !matches.empty()) formatting.apply(change, matches);
}

}  // namespace host::embedded::formatting
