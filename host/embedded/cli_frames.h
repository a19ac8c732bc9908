#pragma once
/// Finding the text frame a user means by its name. A file may keep no name for a frame
/// (the program that made it named the frame itself) or one name twice; so a frame is
/// found by its name where that is unique, else by its page and its place on the canvas.
///
///   FrameQuery q{"Text3", 2, {{150.0, 952.0}}};
///   std::size_t i = findFrame(*d.payload->textFrames(), q);  // index into the frames
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/domain/model.h"

namespace host::embedded {

struct FrameQuery {
  std::string name;
  std::optional<int> page;                      // from 1, as the user numbers pages
  std::optional<std::pair<double, double>> at;  // its top-left corner, in points
};

/// The query that `select frame --name NAME [--page P] [--at X,Y]` gives in `words`
/// (from --name on). Throws std::invalid_argument with the usage for other words.
FrameQuery frameQuery(const std::vector<std::string>& words);

/// The frame whose name alone is `q.name`; otherwise the one, among those of that name
/// (all frames when none has it), that stands on `q.page` at `q.at`. Throws
/// an Error saying what matched when that is not exactly one frame.
std::size_t findFrame(const std::vector<TextFrame>& frames, const FrameQuery& q);

}  // namespace host::embedded
