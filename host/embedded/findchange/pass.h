#pragma once
// Builds the new text of one change pass: the unchanged stretches and the
// replacements are appended once each, so a pass costs the length of the text
// whatever the number of matches. Nothing is allocated before the first match.
#include <string>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded::detail {

class PassBuilder {
 public:
  explicit PassBuilder(const StoryText& story) : old_(story.units()) {}

  /// Starts the replacement of old units [start, start+length) and gives the buffer
  /// to append the new text to; call end() when it is complete. Matches come in
  /// text order and do not overlap.
  std::u16string& begin(std::size_t start, std::size_t length) {
    if (!started_) {
      out_.reserve(old_.size() + old_.size() / 8 + 16);
      started_ = true;
    }
    out_.append(old_, copied_, start - copied_);
    pending_ = {start, length, out_.size(), 0};
    copied_ = start + length;
    return out_;
  }
  void end() {
    pending_.newLength = out_.size() - pending_.newStart;
    result_.edits.push_back(pending_);
  }

  /// Puts the new text into the story (when anything matched) and gives the edits.
  PassResult finish(StoryText& story) {
    if (started_) {
      out_.append(old_, copied_, std::u16string::npos);
      story.assign(std::move(out_));
    }
    return std::move(result_);
  }

 private:
  const std::u16string& old_;
  std::u16string out_;
  std::size_t copied_ = 0;
  bool started_ = false;
  Edit pending_{};
  PassResult result_;
};

void checkRange(const StoryText& story, std::size_t begin, std::size_t end);

}  // namespace host::embedded::detail
