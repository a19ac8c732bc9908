#pragma once
// Collects the edits of one change pass while the engine matches on the unchanged
// text, then makes them all at once (StoryText::replaceAll): in the story's own buffer
// when it can, so a pass costs the length of the text whatever the number of matches
// and needs no second copy of the story. Per match it keeps one Edit and the new text.
#include <cstdint>
#include <string>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded::detail {

/// A monotonic clock in nanoseconds, coarse (ticks of a few milliseconds) and cheap to
/// read: the clock of every pass's time limit.
std::int64_t coarseNanoseconds();

/// A pass's time limit, read from a clock of a few nanoseconds (coarse, in ticks of a
/// few milliseconds: enough for a limit in seconds).
class Deadline {
 public:
  explicit Deadline(double seconds);
  /// Throws a query error naming the limit (queryTimeLimitSeconds) once it is past.
  void check() const;
  /// check() at every 256th call: for loops whose steps take nanoseconds.
  void tick() {
    if ((++ticks_ & 255) == 0) check();
  }

 private:
  double seconds_;
  std::int64_t end_;
  unsigned ticks_ = 0;
};
/// The message of a pass stopped at its time limit, the same for every kind of query.
[[noreturn]] void pastTimeLimit(double seconds);

class PassBuilder {
 public:
  /// `maxUnits`: how long the story may become (CompiledQuery::maxStoryUnits).
  explicit PassBuilder(const StoryText& story, std::size_t expectedEdits = 0,
                       std::size_t maxUnits = static_cast<std::size_t>(-1))
      : size_(story.units().size()), max_(maxUnits) {
    result_.edits.reserve(expectedEdits);
  }

  /// Starts the replacement of old units [start, start+length) and gives the buffer
  /// to append the new text to; call end() when it is complete. Matches come in
  /// text order and do not overlap. `newLength`, when known, is checked against the
  /// limit before the new text is made.
  std::u16string& begin(std::size_t start, std::size_t length, std::size_t newLength = 0) {
    if (newLength > length && size_ + (newLength - length) > max_) storyLimitReached(max_);
    pending_ = {start, length, inserted_.size(), 0};
    return inserted_;
  }
  void end() {
    pending_.newLength = inserted_.size() - pending_.newStart;
    size_ = size_ - pending_.oldLength + pending_.newLength;
    if (size_ > max_) storyLimitReached(max_);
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
  std::size_t size_, max_;   // the story's length after the edits so far; its limit
  std::u16string inserted_;  // the new texts of all edits, one after another
  Edit pending_{};
  PassResult result_;
};

void checkRange(const StoryText& story, std::size_t begin, std::size_t end);

}  // namespace host::embedded::detail
