#include "host/embedded/cli_frames.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "host/error.h"

namespace host::embedded {
namespace {

// A file keeps a position to many digits and its program reads it as it is; the margin
// only absorbs rounding between the two.
constexpr double kSamePlace = 0.001;

std::string describe(const FrameQuery& q) {
  std::ostringstream s;
  s << "text frame \"" << q.name << "\"";
  if (q.page) s << " on page " << *q.page;
  if (q.at) s << " at " << q.at->first << "," << q.at->second;
  return s.str();
}

}  // namespace

FrameQuery frameQuery(const std::vector<std::string>& words) {
  const std::invalid_argument usage(
      "usage: swapwright-host select frame --name NAME [--page P] [--at X,Y]");
  FrameQuery q;
  bool named = false;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    if (i + 1 == words.size()) throw usage;
    const std::string& v = words[i + 1];
    const char* end = v.data() + v.size();
    if (words[i] == "--name") {
      q.name = v;
      named = true;
    } else if (words[i] == "--page") {
      int page = 0;
      if (v.empty() || std::from_chars(v.data(), end, page).ptr != end || page < 1)
        throw std::invalid_argument("--page takes a page number from 1, not '" + v + "'");
      q.page = page;
    } else if (words[i] == "--at") {
      const std::size_t comma = v.find(',');
      double x = 0, y = 0;
      if (comma == std::string::npos || comma == 0 || comma + 1 == v.size() ||
          std::from_chars(v.data(), v.data() + comma, x).ptr != v.data() + comma ||
          std::from_chars(v.data() + comma + 1, end, y).ptr != end)
        throw std::invalid_argument("--at takes X,Y in points (such as 150,70.5), not '" + v + "'");
      q.at = {{x, y}};
    } else {
      throw usage;
    }
  }
  if (!named) throw usage;
  return q;
}

std::size_t findFrame(const std::vector<TextFrame>& frames, const FrameQuery& q) {
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].name == q.name) named.push_back(i);
  if (named.size() == 1) return named.front();
  if (!q.page && !q.at) {
    if (named.empty()) throw Error(ErrorCode::State, "no " + describe(q) + " is in the document");
    throw Error(ErrorCode::State, std::to_string(named.size()) + " text frames are named \"" +
                                      q.name + "\": give its page and place (--page P --at X,Y)");
  }
  std::vector<std::size_t> pool = named;
  if (pool.empty())
    for (std::size_t i = 0; i < frames.size(); ++i) pool.push_back(i);
  std::vector<std::size_t> found;
  for (std::size_t i : pool) {
    const TextFrame& f = frames[i];
    if (q.page && f.page + 1 != *q.page) continue;  // one on no page (-1) never is
    if (q.at &&
        (std::fabs(f.x - q.at->first) > kSamePlace || std::fabs(f.y - q.at->second) > kSamePlace))
      continue;
    found.push_back(i);
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) throw Error(ErrorCode::State, "no " + describe(q) + " is in the document");
  throw Error(ErrorCode::State, std::to_string(found.size()) + " frames match the " + describe(q));
}

}  // namespace host::embedded
