#pragma once
/// One query line with formatting over a range of a story: the query's own matches,
/// kept when all their characters have the find formatting (or, with an empty findWhat,
/// the longest runs within one paragraph that have it), their text changed as the query
/// says and then the change formatting applied to it.
///
///   FormattedPass p = findAndReplace(spec, story, begin, end, formatting);  // throws a query
///   error host.edited(story, p.text.edits, p.text.paragraphEnds);               // the text edits
///   applyFormatting(spec.change, p.matches, formatting);                   // then the formatting
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/formatting/formatting.h"

namespace host::embedded::formatting {

/// A story's formatting as a pass reads and changes it.
class StoryFormatting {
 public:
  virtual ~StoryFormatting() = default;
  /// The effective formatting of the character at unit `u` of the text as it is now.
  virtual Effective at(std::size_t u) const = 0;
  /// Where the run of equal formatting holding `u` ends (after `u`; a paragraph end
  /// ends a run).
  virtual std::size_t runEnd(std::size_t u) const = 0;
  /// The fonts installed and named in the document (to tell a family from a face).
  virtual const FontCatalog& fonts() const = 0;
  /// Why `change` cannot be applied to units [start, end) (a face the run's family
  /// lacks), before anything changed; nullopt when it can.
  virtual std::optional<std::string> check(const Settings& change, std::size_t start,
                                           std::size_t end) const = 0;
  /// Applies `change` to the text every match became ([newStart, newStart+newLength) of
  /// the text after the pass; `matches` in text order), paragraph formatting to every
  /// paragraph a match touches.
  virtual void apply(const Settings& change, const std::vector<Edit>& matches) = 0;
};

struct FormattedQuerySpec {
  enum class Kind { Text, Grep };
  Kind kind = Kind::Text;
  /// The compiled query, or nullptr for an empty findWhat.
  CompiledQuery* query = nullptr;
  std::u16string changeTo;  // as the user wrote it, for the runs an empty findWhat finds
  Settings find, change;
  /// How long a pass may take (queryTimeLimitSeconds), and how long the story may
  /// become (storyLimitReached() past it); the query has its own of both.
  double timeLimitSeconds = 60;
  std::size_t maxStoryUnits = static_cast<std::size_t>(-1);
};

struct FormattedPass {
  PassResult text;            // the edits made to the text (none when only formatting changes)
  std::vector<Edit> matches;  // every match, in text order, with its place after the pass
};

/// Finds the matches in units [begin, end) and makes their text edits; the story is
/// unchanged when it throws (a query error: the query's own, or a change that cannot apply).
FormattedPass findAndReplace(const FormattedQuerySpec& spec, StoryText& story, std::size_t begin,
                             std::size_t end, const StoryFormatting& formatting);

/// Applies `change` to the text each match became (a deleted match has none; paragraph
/// formatting still goes to its paragraph).
void applyFormatting(const Settings& change, const std::vector<Edit>& matches,
                     StoryFormatting& formatting);

}  // namespace host::embedded::formatting
