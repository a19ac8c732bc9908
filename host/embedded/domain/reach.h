#pragma once
/// Which stories a change reaches, by where they stand in their document.
///
///   for (auto& s : doc.stories)
///     if (documentReaches(s->properties, options) && changeable(s->properties)) ...
#include "host/embedded/domain/model.h"

namespace host::embedded {

/// Whether a query over a whole document searches the story, as the options of the
/// query's kind say: hidden layers only with includeHiddenLayers, master pages only
/// with includeMasterPages, footnotes only with includeFootnotes, locked layers and
/// frames only with includeLockedLayersForFind / includeLockedStoriesForFind.
bool documentReaches(const StoryProperties& story, const Bag& options);

/// Text on a locked layer or in a locked frame is never changed, whatever the target.
inline bool changeable(const StoryProperties& story) { return !story.locked && !story.layerLocked; }

/// The stories of the document's Stories collection: all but its footnotes, which
/// come last and are reached from their stories.
std::size_t collectionStoryCount(const DocumentData& doc);

}  // namespace host::embedded
