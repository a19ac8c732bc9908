// Reading a long story in parts: expat takes a document one byte after another, so the
// body of a story of many megabytes is cut where a child element begins and each part is
// read on a thread of its own, wrapped in an element; the parts are then joined into the
// story as one reading would have made it.
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "host/embedded/formats/sla/sla_reader.h"
#include "host/platform.h"

namespace host::embedded::sla {

struct StoryParts::Part {
  std::size_t from = 0, to = 0;
  std::unique_ptr<Reader> reader;
  Story story;
  bool ok = false;
  std::exception_ptr error;
};

namespace {

using Part = StoryParts::Part;

// The first start tag at or after `at` and before `end`, or `end`. One in a comment, a
// CDATA section or a processing instruction leaves the part before it unfinished, and one
// inside a child leaves that child open: either way the part before fails to parse.
std::size_t startTagFrom(std::string_view bytes, std::size_t at, std::size_t end) {
  while (at < end) {
    const void* lt = std::memchr(bytes.data() + at, '<', end - at);
    if (!lt) return end;
    at = static_cast<std::size_t>(static_cast<const char*>(lt) - bytes.data());
    if (at + 1 < end) {
      char c = bytes[at + 1];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return at;
    }
    ++at;
  }
  return end;
}

void readPart(std::string_view bytes, const Limits& limits, Part& p, bool first) {
  static constexpr char kOpen[] = "<w>", kClose[] = "</w>";
  auto r = std::make_unique<Reader>();
  r->part = true;
  r->bytes = bytes;
  r->limits = limits;
  r->names.intern({});
  r->shift = p.from - (sizeof kOpen - 1);
  r->storyDepth = 1;
  r->trail = StoryBuilder::kBefore;  // none of its own unless a <trail> comes
  // Room for the part's text at once (it has fewer units than bytes).
  p.story.text.reserve(p.to - p.from);
  r->builder = std::make_unique<StoryBuilder>(p.story);
  r->builder->continues = !first;
  Parser parser(XML_ParserCreate("UTF-8"));
  r->attach(parser.get());
  constexpr std::size_t kPiece = std::size_t{1} << 26;
  bool ok = XML_Parse(r->parser, kOpen, sizeof kOpen - 1, XML_FALSE) == XML_STATUS_OK;
  for (std::size_t at = p.from; ok && at < p.to; at += kPiece) {
    std::size_t n = std::min(kPiece, p.to - at);
    ok = XML_Parse(r->parser, bytes.data() + at, static_cast<int>(n), XML_FALSE) == XML_STATUS_OK;
  }
  ok = ok && XML_Parse(r->parser, kClose, sizeof kClose - 1, XML_TRUE) == XML_STATUS_OK;
  p.ok = ok && r->failure.empty() && !r->builder->leaned;
  r->builder.reset();
  r->parser = nullptr;
  p.reader = std::move(r);
}

// Appends part `p` to the story `r` reads, its attribute lists interned in `r` in the
// order they came.
void joinPart(Reader& r, Part& p) {
  Story& s = r.builder->s;
  Story& ps = p.story;
  std::vector<Attributes>& lists = p.reader->doc.attributes;
  std::vector<std::uint32_t> index(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) index[i] = r.names.intern(std::move(lists[i]));
  const std::size_t offset = s.text.size();
  for (const Story::Run& run : ps.runs) {
    std::uint32_t a = run.attributes == StoryBuilder::kBefore
                          ? (s.runs.empty() ? 0 : s.runs.back().attributes)
                          : index[run.attributes];
    if (s.runs.empty() || s.runs.back().attributes != a) s.runs.push_back({run.start + offset, a});
  }
  for (std::size_t e : ps.paragraphEnds) s.paragraphEnds.push_back(e + offset);
  for (std::uint32_t style : ps.paragraphStyles) s.paragraphStyles.push_back(index[style]);
  for (std::size_t f : ps.flags) s.flags.push_back(f + offset);
  for (const Story::Mark& m : ps.marks) s.marks.push_back({m.at + offset, index[m.label]});
  s.text += ps.text;
  std::u16string().swap(ps.text);  // let it go before the next part is copied
#ifdef __GLIBC__
  // A part's text freed in its thread's arena would stay resident, and the story would
  // then be held twice over; given back, the join holds little more than the story.
  malloc_trim(0);
#endif
  if (!ps.defaultStyle.empty()) s.defaultStyle = std::move(ps.defaultStyle);
  if (s.refusal.empty()) s.refusal = std::move(ps.refusal);
  if (p.reader->trail != StoryBuilder::kBefore) r.trail = index[p.reader->trail];
}

}  // namespace

StoryParts::StoryParts(std::string_view bytes, const Limits& limits,
                       const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                       const Split& split) {
  static const std::size_t cores = platform::usableCores();  // once: it asks the system
  const std::size_t most = split.parts ? split.parts : std::min<std::size_t>(cores, 16);
  for (auto [begin, end] : spans) {
    std::size_t n = std::min(most, (end - begin) / std::max<std::size_t>(split.partBytes, 1));
    if (n < 2) continue;
    Body& b = bodies_.emplace_back();
    b.begin = begin;
    std::size_t from = begin;
    for (std::size_t k = 1; k <= n; ++k) {
      std::size_t to =
          k == n ? end
                 : startTagFrom(bytes, std::max(begin + (end - begin) / n * k, from + 1), end);
      if (to >= end && k < n) continue;
      auto& p = *b.parts.emplace_back(std::make_unique<Part>());
      p.from = from;
      p.to = to;
      from = to;
      if (to == end) break;
    }
    if (b.parts.size() < 2) {
      bodies_.pop_back();
      continue;
    }
    auto run = [bytes, limits](Part* p, bool first) {
      try {
        readPart(bytes, limits, *p, first);
      } catch (...) {
        p->error = std::current_exception();
      }
    };
    for (std::size_t k = 0; k < b.parts.size(); ++k) {
      try {
        b.threads.emplace_back(run, b.parts[k].get(), k == 0);
      } catch (const std::system_error&) {
        run(b.parts[k].get(), k == 0);  // no thread to be had: this one reads it
      }
    }
  }
}

void StoryParts::wait(Body& b) {
  for (std::thread& t : b.threads)
    if (t.joinable()) t.join();
}

StoryParts::~StoryParts() {
  for (Body& b : bodies_) wait(b);
}

bool StoryParts::join(Reader& r, std::size_t begin) {
  auto b =
      std::find_if(bodies_.begin(), bodies_.end(), [&](const Body& x) { return x.begin == begin; });
  if (b == bodies_.end()) return false;
  wait(*b);
  for (const auto& p : b->parts) {
    if (p->error) std::rethrow_exception(p->error);
    if (!p->ok) return false;
  }
  for (auto& p : b->parts) {
    joinPart(r, *p);
    p.reset();
  }
  return true;
}

}  // namespace host::embedded::sla
