#pragma once
// Collects the edits of one change pass while the engine matches on the unchanged
// text, then makes them all at once (StoryText::replaceAll): in the story's own buffer
// when it can, so a pass costs the length of the text whatever the number of matches
// and needs no second copy of the story. Per match it keeps one Edit and the new text.
#include <string>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded::detail {

class PassBuilder {
 public:
  explicit PassBuilder(const StoryText&, std::size_t expectedEdits = 0) {
    result_.edits.reserve(expectedEdits);
  }

  /// Starts the replacement of old units [start, start+length) and gives the buffer
  /// to append the new text to; call end() when it is complete. Matches come in
  /// text order and do not overlap.
  std::u16string& begin(std::size_t start, std::size_t length) {
    pending_ = {start, length, inserted_.size(), 0};
    return inserted_;
  }
  void end() {
    pending_.newLength = inserted_.size() - pending_.newStart;
    result_.edits.push_back(pending_);
  }

  /// Makes the edits in the story (when anything matched) and gives them, with
  /// `newStart` in the text after the pass.
  PassResult finish(StoryText& story) {
    result_.paragraphEnds = paragraphEndChanges(story.units(), result_.edits, inserted_);
    story.replaceAll(result_.edits, inserted_);
    return std::move(result_);
  }

 private:
  std::u16string inserted_;  // the new texts of all edits, one after another
  Edit pending_{};
  PassResult result_;
};

void checkRange(const StoryText& story, std::size_t begin, std::size_t end);

}  // namespace host::embedded::detail
