#pragma once
/// Finding the text frame that Scribus means. Scribus names every frame, but a file
/// keeps only the names a user gave (a frame Scribus named "Text3" itself has no ANNAME)
/// and may hold one name twice (Scribus renames the second as it loads); so a frame is
/// found by its name where that is unique, else by its page and its place on the canvas.
///
///   FrameQuery q{"Text3", 2, {{150.0, 952.0}}};
///   std::size_t i = findFrame(d, q);   // index into d.frames
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/formats/sla/sla.h"

namespace host::embedded::sla {

struct FrameQuery {
  std::string name;
  std::optional<int> page;                      // from 1, as Scribus numbers pages
  std::optional<std::pair<double, double>> at;  // XPOS and YPOS, in points
};

/// The query that `select frame --name NAME [--page P] [--at X,Y]` gives in `words`
/// (from --name on). Throws std::invalid_argument with the usage for other words.
FrameQuery frameQuery(const std::vector<std::string>& words);

/// The frame whose name alone is `q.name`; otherwise the one, among those of that name
/// (all frames when none has it), that stands on `q.page` at `q.at`. Throws
/// an Error saying what matched when that is not exactly one frame.
std::size_t findFrame(const Document& d, const FrameQuery& q);

}  // namespace host::embedded::sla
