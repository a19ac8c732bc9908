/*
 * Checks a story's placement flags against the include options of a query, and counts the stories
 * standing before the first footnote.
 */
#include "host/embedded/domain/reach.h"

namespace host::embedded {

bool documentReaches(const StoryProperties& s, const Bag& o) {
  if (s.layerHidden && !o.flag("includeHiddenLayers")) return false;
  if (s.masterPage && !o.flag("includeMasterPages")) return false;
  if (s.footnote && !o.flag("includeFootnotes")) return false;
  if (s.layerLocked && !o.flag("includeLockedLayersForFind")) return false;
  if (s.locked && !o.flag("includeLockedStoriesForFind")) return false;
  return true;
}

std::size_t collectionStoryCount(const DocumentData& doc) {
  // Stops at the first footnote, so a story stored after one is not counted.
  std::size_t n = 0;
  while (n < doc.stories.size() && !doc.stories[n]->properties.footnote) ++n;
  return n;
}

}  // namespace host::embedded
