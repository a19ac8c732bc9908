// From the page items reading found to the document's stories: which versions open,
// chains followed by ItemID or by place, table cells and texts on paths in their places.
#include <algorithm>
#include <map>

#include "host/embedded/formats/sla/sla_read.h"

namespace host::embedded::sla {

std::string versionRefusal(std::string_view root, const std::string& version) {
  // "1.4.6", "1.5.0svn", "1.7.0svn": the series is the number after "1.".
  int series = -1;
  if (version.size() >= 3 && version.compare(0, 2, "1.") == 0) {
    std::size_t i = 2;
    series = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9' && series < 1000)
      series = series * 10 + (version[i++] - '0');
    if (i == 2 || (i < version.size() && version[i] != '.')) series = -1;
  }
  if (root == "SCRIBUSUTF8NEW" && series >= 4 && series <= 7) return "";
  const std::string opens = std::string("this host opens ") + kVersions + " documents";
  if (version.empty())
    return "a Scribus document of an older format (it names no Version): " + opens;
  bool older = root != "SCRIBUSUTF8NEW" || (series >= 0 && series < 4) || version[0] == '0';
  return "a Scribus " + version + " document (Version=\"" + version + "\"): " + opens +
         (older ? "; Scribus 1.4 or newer opens it and saves it in a version that opens here" : "");
}

namespace {

void placeStory(const Document& d, Story& s) {
  s.layer = s.frames.front().layer;
  const Layer* l = d.layer(s.layer);
  s.hidden = l && !l->visible;
  for (const Frame& f : s.frames) {
    const Layer* fl = d.layer(f.layer);
    s.lockedLayer = s.lockedLayer || (fl && fl->locked);
    s.lockedFrame = s.lockedFrame || f.locked;
  }
}

}  // namespace

void assembleStories(Document& d, std::vector<ReadItem>& items, bool byPosition) {
  // Every frame's place in d.frames: the page items first, then the master-page items.
  for (bool master : {false, true})
    for (ReadItem& o : items)
      if (o.master == master) {
        o.frame.index = d.frames.size();
        d.frames.push_back(o.frame);
      }
  // NEXTITEM and BACKITEM name an ItemID, or (1.4) a place among the page items or among
  // the master-page items, which are counted apart.
  std::map<std::pair<bool, std::int64_t>, std::size_t> named;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].holdsText())
      named.emplace(
          std::make_pair(items[i].master, byPosition ? items[i].position : items[i].frame.itemId),
          i);
  auto find = [&](const ReadItem& from, std::int64_t key) {
    auto it = key == -1 ? named.end() : named.find({from.master, key});
    return it == named.end() ? std::size_t(-1) : it->second;
  };
  std::vector<bool> reached(items.size(), false);
  std::vector<Story> masters;
  auto add = [&](Story&& s, bool master) {
    placeStory(d, s);
    s.kind = master ? StoryKind::Master : StoryKind::Page;
    (master ? masters : d.stories).push_back(std::move(s));
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      ReadItem& o = items[i];
      if (reached[i]) continue;
      if (o.frame.type == 16) {  // a table: its cells, row by row
        reached[i] = true;
        std::stable_sort(o.cells.begin(), o.cells.end(), [](const Story& a, const Story& b) {
          return std::make_pair(a.row, a.column) < std::make_pair(b.row, b.column);
        });
        for (Story& cell : o.cells) {
          cell.frames.assign(1, o.frame);
          add(std::move(cell), o.master);
        }
        continue;
      }
      bool first = find(o, o.back) == std::size_t(-1);
      // The second pass takes what a broken chain (a cycle) left over.
      if ((pass == 0 && !first) || (pass == 1 && !o.hasStory)) continue;
      Story s = std::move(o.story);
      s.pathText = o.frame.type == 8;
      for (std::size_t at = i; at != std::size_t(-1) && !reached[at];) {
        reached[at] = true;
        s.frames.push_back(items[at].frame);
        at = items[at].frame.type == 16 ? std::size_t(-1) : find(items[at], items[at].next);
      }
      if (!o.hasStory) s.paragraphStyles.assign(1, 0);
      add(std::move(s), o.master);
    }
  }
  for (Story& s : masters) d.stories.push_back(std::move(s));
}

}  // namespace host::embedded::sla
