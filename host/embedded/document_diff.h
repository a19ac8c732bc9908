#pragma once
/// What `swapwright-host diff` shows of a document: its working copy against its file,
/// as a line diff, word by word or in counts. A plain-text document is compared as its
/// bytes. A document of stories (Scribus) is compared through its format, story by
/// story, each changed story in a section of its own under a heading with its number
/// and kind, its paragraphs as lines; markers and forced line breaks show by name:
///
///   --- brochure.sla
///   +++ brochure.sla (working copy)
///   story 3 (master page, layer "Background")
///   @@ -1 +1 @@
///   -Running head,  page <page number>
///   +Running head, page <page number>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>

#include "host/embedded/domain/model.h"

namespace host::embedded {

enum class DiffForm { Lines, Words, Stat };

/// Writes the diff of `document` (whose working copy is in `stateFolder`) to `out`;
/// nothing, or for the counts nothing changed, when the two are the same. `colour`: for
/// a terminal (the word diff in colour). Throws Error when the file or the
/// working copy cannot be read.
void writeDocumentDiff(std::ostream& out, const std::filesystem::path& stateFolder,
                       const DocumentData& document, DiffForm form, bool colour);

/// A story's heading: "story 3 (master page, layer "Background")", "story 1" for a
/// story on a page of no layer.
std::string storyHeading(std::size_t number, const StoryProperties& properties);

/// A story's text as the diff shows it: paragraphs as lines, forced line breaks and the
/// format's markers by name ("<line break>", "<page number>"), control characters escaped
/// as a terminal shows them.
std::string storyLines(std::u16string_view text, const DocumentFormat& format);

}  // namespace host::embedded
